// Starts programs with exact command lines through CreateProcessA and reports their full 32-bit exit
// codes (a Unix exit status keeps only 8 bits, and `wine prog args` would rebuild and quote the command
// line). All jobs are created suspended and resumed together, so several can start at once.
//   starter.exe JOBDIR [JOBDIR ...]
// Each JOBDIR holds:
//   app.txt      the program to start (the application name; one line)
//   cmdline.bin  its command line, byte for byte (no line end is added or taken away)
//   env.txt      optional: NAME=VALUE lines that replace or add variables, NAME= removes one
//   cwd.txt      optional: the directory the program starts in (else the starter's)
//   probe.txt    optional: run probe.exe beside the program; its lines are extra probe arguments
// and receives result.txt (pid, thread, start and end ticks, exit code, or the failure) and windows.log.
#include "report_file.h"

#include <stdlib.h>

enum {
    MAX_JOBS = 32,
    ENVIRONMENT_SIZE = 65536,
    PROBE_READY_MS = 10000,
    PROBE_FINISH_MS = 10000
};

typedef struct {
    const char* directory;
    PROCESS_INFORMATION process;
    HANDLE probe;
    BOOL started;
    DWORD error;
    DWORD startTick;
} Job;

static Job Jobs[MAX_JOBS];
static char ProgramsFolder[MAX_PATH];

static void JobPath(char* out, const Job* job, const char* name)
{
    snprintf(out, MAX_PATH, "%s\\%s", job->directory, name);
}

static int ReadJobFile(const Job* job, const char* name, char* buffer, int size)
{
    char path[MAX_PATH];
    JobPath(path, job, name);
    return ReadSmallFile(path, buffer, size);
}

static void TrimLineEnd(char* text)
{
    size_t length = strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
        text[--length] = 0;
}

// The starter's own environment with the job's changes; NULL keeps the environment unchanged.
static char* BuildEnvironment(const Job* job)
{
    static char changes[ENVIRONMENT_SIZE];
    if (ReadJobFile(job, "env.txt", changes, sizeof changes) < 0)
        return NULL;
    char* block = (char*)malloc(ENVIRONMENT_SIZE);
    size_t used = 0;
    char* current = GetEnvironmentStringsA();
    for (char* variable = current; *variable; variable += strlen(variable) + 1) {
        const char* equals = strchr(variable + 1, '=');  // "=C:=..." entries start with '='
        size_t nameLength = equals ? (size_t)(equals - variable) : strlen(variable);
        BOOL replaced = FALSE;
        for (const char* line = changes; *line;) {
            size_t lineLength = strcspn(line, "\r\n");
            if (lineLength > nameLength && line[nameLength] == '=' && _strnicmp(line, variable, nameLength) == 0)
                replaced = TRUE;
            line += lineLength;
            line += strspn(line, "\r\n");
        }
        size_t length = strlen(variable) + 1;
        if (!replaced && used + length < ENVIRONMENT_SIZE - 2) {
            memcpy(block + used, variable, length);
            used += length;
        }
    }
    FreeEnvironmentStringsA(current);
    for (const char* line = changes; *line;) {
        size_t lineLength = strcspn(line, "\r\n");
        const char* equals = memchr(line, '=', lineLength);
        BOOL removal = equals != NULL && equals == line + lineLength - 1;
        if (equals != NULL && !removal && used + lineLength + 1 < ENVIRONMENT_SIZE - 2) {
            memcpy(block + used, line, lineLength);
            used += lineLength;
            block[used++] = 0;
        }
        line += lineLength;
        line += strspn(line, "\r\n");
    }
    block[used++] = 0;
    block[used] = 0;
    return block;
}

static BOOL StartProbe(Job* job)
{
    static char extra[8192];
    if (ReadJobFile(job, "probe.txt", extra, sizeof extra) < 0)
        return TRUE;
    char eventName[64];
    snprintf(eventName, sizeof eventName, "sps-probe-ready-%lu", (unsigned long)job->process.dwProcessId);
    HANDLE ready = CreateEventA(NULL, TRUE, FALSE, eventName);

    char log[MAX_PATH];
    JobPath(log, job, "windows.log");
    char commandLine[16384];
    int length = snprintf(commandLine, sizeof commandLine, "\"%s\\probe.exe\" %lu %lu \"%s\"", ProgramsFolder,
                          (unsigned long)job->process.dwProcessId, (unsigned long)job->process.dwThreadId, log);
    char* next = NULL;
    for (char* line = strtok_r(extra, "\r\n", &next); line != NULL; line = strtok_r(NULL, "\r\n", &next))
        length += snprintf(commandLine + length, sizeof commandLine - length, " \"%s\"", line);

    char probe[MAX_PATH];
    snprintf(probe, sizeof probe, "%s\\probe.exe", ProgramsFolder);
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(probe, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return FALSE;
    CloseHandle(process.hThread);
    job->probe = process.hProcess;
    HANDLE waits[2] = {ready, process.hProcess};
    // The probe reports ready once it watches; if it dies first, the job goes on unwatched and its
    // missing log fails the test.
    return WaitForMultipleObjects(2, waits, FALSE, PROBE_READY_MS) == WAIT_OBJECT_0;
}

static void CreateJob(Job* job)
{
    char application[MAX_PATH];
    static char commandLine[32768];
    char directory[MAX_PATH];
    if (ReadJobFile(job, "app.txt", application, sizeof application) < 0) {
        job->error = ERROR_FILE_NOT_FOUND;
        return;
    }
    TrimLineEnd(application);
    if (ReadJobFile(job, "cmdline.bin", commandLine, sizeof commandLine) < 0) {
        job->error = ERROR_FILE_NOT_FOUND;
        return;
    }
    BOOL haveDirectory = ReadJobFile(job, "cwd.txt", directory, sizeof directory) >= 0;
    if (haveDirectory)
        TrimLineEnd(directory);
    char* environment = BuildEnvironment(job);

    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessA(application, commandLine, NULL, NULL, FALSE, CREATE_SUSPENDED, environment,
                        haveDirectory ? directory : NULL, &startup, &job->process)) {
        job->error = GetLastError();
        return;
    }
    job->started = TRUE;
    if (!StartProbe(job))
        job->error = ERROR_NOT_READY;
}

static void WriteResult(const Job* job, DWORD endTick)
{
    char path[MAX_PATH];
    JobPath(path, job, "result.txt");
    Report result;
    if (!ReportOpen(&result, path))
        return;
    if (!job->started) {
        ReportLine(&result, "error\tcreateprocess\t%lu", (unsigned long)job->error);
    } else {
        DWORD exitCode = 0;
        BOOL known = GetExitCodeProcess(job->process.hProcess, &exitCode);
        ReportLine(&result, "pid\t%lu", (unsigned long)job->process.dwProcessId);
        ReportLine(&result, "tid\t%lu", (unsigned long)job->process.dwThreadId);
        ReportLine(&result, "start\t%lu", (unsigned long)job->startTick);
        ReportLine(&result, "end\t%lu", (unsigned long)endTick);
        if (job->error != 0)
            ReportLine(&result, "error\tprobe\t%lu", (unsigned long)job->error);
        if (known)
            ReportLine(&result, "exit\t0x%08lx", (unsigned long)exitCode);
    }
    ReportClose(&result);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR tail, int show)
{
    (void)instance, (void)previous, (void)tail, (void)show;
    int jobCount = __argc - 1;
    if (jobCount < 1 || jobCount > MAX_JOBS)
        return 2;
    GetModuleFileNameA(NULL, ProgramsFolder, sizeof ProgramsFolder);
    char* lastSeparator = strrchr(ProgramsFolder, '\\');
    if (lastSeparator != NULL)
        *lastSeparator = 0;

    for (int i = 0; i < jobCount; ++i) {
        Jobs[i].directory = __argv[i + 1];
        CreateJob(&Jobs[i]);
    }
    for (int i = 0; i < jobCount; ++i) {
        if (Jobs[i].started) {
            Jobs[i].startTick = GetTickCount();
            ResumeThread(Jobs[i].process.hThread);
        }
    }

    int failures = 0;
    for (int i = 0; i < jobCount; ++i) {
        if (!Jobs[i].started) {
            WriteResult(&Jobs[i], 0);
            failures++;
        }
    }
    // Results are written in the order the programs end, each with the tick of its end.
    for (;;) {
        HANDLE running[MAX_JOBS];
        int owner[MAX_JOBS];
        int count = 0;
        for (int i = 0; i < jobCount; ++i) {
            if (Jobs[i].started && Jobs[i].process.hProcess != NULL) {
                running[count] = Jobs[i].process.hProcess;
                owner[count++] = i;
            }
        }
        if (count == 0)
            break;
        DWORD which = WaitForMultipleObjects((DWORD)count, running, FALSE, INFINITE);
        if (which >= WAIT_OBJECT_0 + (DWORD)count)
            return 1;
        Job* job = &Jobs[owner[which - WAIT_OBJECT_0]];
        DWORD endTick = GetTickCount();
        if (job->probe != NULL)
            WaitForSingleObject(job->probe, PROBE_FINISH_MS);  // lets the probe write its last lines
        WriteResult(job, endTick);
        CloseHandle(job->process.hProcess);
        job->process.hProcess = NULL;
    }
    return failures ? 1 : 0;
}
