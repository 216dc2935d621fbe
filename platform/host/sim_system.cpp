// Start-up, module and resource calls, and the string helpers of the simulated Windows.
#include "sim_world.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

using namespace sim::detail;

namespace {

// Holds what the simulated process can ask about itself: command line, start-up data, modules,
// resources and exit code. The functions in namespace sim set or read this state in TheWorld, and
// the Windows calls below them answer from it, noting themselves in the journal through Begin.
// Resource calls form a chain in which FindResourceA gives out a Resource's address, LoadResource
// turns it into the address of the bytes, and LockResource passes that on. The string calls work
// directly on the caller's buffers, and wsprintfA has a small formatter of its own.
const HINSTANCE kModule = (HINSTANCE)(uintptr_t)0x00400000;
const HMODULE kKernel32 = (HMODULE)(uintptr_t)0x7C800000;
constexpr DWORD kValidDllDirectoryFlags = 0x00000100u | 0x00000200u | 0x00000400u | 0x00000800u | 0x00001000u;

bool IsOwnModule(HMODULE module)
{
    return module == nullptr || module == kModule;
}

// Resource types and names compare as the system compares them: ids as numbers, names without case.
std::string ResourceKey(LPCSTR id)
{
    // A numeric id is a small number in place of a pointer and must not be read as text. Id 10
    // becomes "#10", the same key as the string "#10", which Windows also treats as that number.
    if (IS_INTRESOURCE(id))
        return "#" + std::to_string((uintptr_t)id);
    std::string key = id;
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
    return key;
}

// Compares addresses without reading through the handle, so a made-up handle gives null instead of
// a crash.
Resource* KnownResource(HRSRC resource)
{
    for (auto& known : TheWorld().resources)
        if ((HRSRC)known.get() == resource)
            return known.get();
    return nullptr;
}

// Reached through the pointer that GetProcAddress returns, and journalled under the exported name.
// Zero fails, and so does a value with a bit outside the mask: 0x0800 is accepted, 0x0A00 too, but
// 0x2800 is not.
BOOL SetDefaultDllDirectoriesInKernel32(DWORD directoryFlags)
{
    size_t call = Begin("SetDefaultDllDirectories", {}, {directoryFlags});
    if (ShouldFail("SetDefaultDllDirectories") || directoryFlags == 0 || (directoryFlags & ~kValidDllDirectoryFlags))
        return Finish(call, FALSE);
    return Finish(call, TRUE);
}

}  // namespace

namespace sim {

HINSTANCE ModuleHandle()
{
    return kModule;
}

HMODULE Kernel32Handle()
{
    return kKernel32;
}

// GetCommandLineA hands out a pointer into this string, so set it before the program asks; a
// pointer fetched earlier may no longer be valid.
void SetCommandLine(std::string commandLine)
{
    TheWorld().commandLine = std::move(commandLine);
}

void SetStartupInfo(DWORD flags, WORD showWindow)
{
    TheWorld().startupFlags = flags;
    TheWorld().startupShowWindow = showWindow;
}

void SetSetDefaultDllDirectoriesExported(bool exported)
{
    TheWorld().setDefaultDllDirectoriesExported = exported;
}

// Empty until ExitProcess has been called, which keeps "did not exit" apart from exit code 0.
std::optional<UINT> ExitCode()
{
    return TheWorld().exitCode;
}

void SetResource(LPCSTR type, LPCSTR name, std::vector<uint8_t> bytes, std::optional<DWORD> reportedSize)
{
    // The old entry is removed first so that one resource exists for each type and name;
    // FindResourceA would otherwise keep returning the older one.
    RemoveResource(type, name);
    auto& resources = TheWorld().resources;
    // Each resource has its own allocation because its address serves as the HRSRC, and that must
    // not change when the list grows.
    auto resource = std::make_unique<Resource>();
    resource->type = ResourceKey(type);
    resource->name = ResourceKey(name);
    resource->size = bytes.size();
    resource->bytes = std::make_unique<uint8_t[]>(bytes.size());
    if (!bytes.empty())
        std::memcpy(resource->bytes.get(), bytes.data(), bytes.size());
    // The reported size may differ from the real one on purpose of the caller: ten bytes with a
    // reported size of 4 make SizeofResource answer 4, while the buffer still holds ten.
    resource->reportedSize = reportedSize.value_or((DWORD)bytes.size());
    resources.push_back(std::move(resource));
}

void SetArchive(std::vector<uint8_t> bytes, std::optional<DWORD> reportedSize)
{
    SetResource(RT_RCDATA, "ARCDATA", std::move(bytes), reportedSize);
}

// Frees the bytes as well, so handles and pointers got from FindResourceA, LoadResource or
// LockResource for this resource must not be used afterwards.
void RemoveResource(LPCSTR type, LPCSTR name)
{
    std::erase_if(TheWorld().resources, [&](const auto& known) {
        return known->type == ResourceKey(type) && known->name == ResourceKey(name);
    });
}

}  // namespace sim

LPSTR GetCommandLineA(void)
{
    size_t call = Begin("GetCommandLineA");
    // The caller gets the stored string itself and not a copy, so what it writes there is seen by
    // the next call.
    return Finish(call, TheWorld().commandLine.data());
}

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    size_t call = Begin("GetModuleHandleA", {Text(moduleName)});
    if (ShouldFail("GetModuleHandleA"))
        return Finish(call, (HMODULE) nullptr);
    // Null means the program's own module, as in Windows. Apart from that only kernel32 is known,
    // with or without ".dll" and in either case; other names give null.
    if (moduleName == nullptr)
        return Finish(call, kModule);
    std::string name = Fold(moduleName);
    if (name == "kernel32.dll" || name == "kernel32")
        return Finish(call, kKernel32);
    return Finish(call, (HMODULE) nullptr);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    size_t call = Begin("GetProcAddress", {IS_INTRESOURCE(procName) ? std::nullopt : Text(procName)},
                        {Address(module)});
    // A procedure given by number is refused before strcmp could read it as a string. For the same
    // reason the journal entry above holds no text for it.
    if (ShouldFail("GetProcAddress") || module != kKernel32 || IS_INTRESOURCE(procName))
        return Finish(call, (FARPROC) nullptr);
    // The name must match in case, as export names do. With the flag off the answer is null, as on
    // a system that lacks the function.
    if (std::strcmp(procName, "SetDefaultDllDirectories") == 0 && TheWorld().setDefaultDllDirectoriesExported)
        return Finish(call, (FARPROC)(void*)&SetDefaultDllDirectoriesInKernel32);
    return Finish(call, (FARPROC) nullptr);
}

void GetStartupInfoA(STARTUPINFOA* startupInfo)
{
    Begin("GetStartupInfoA", {}, {Address(startupInfo)});
    // Fields not set below stay zero, so the caller sees null pointers for the desktop, title and
    // the like.
    std::memset(startupInfo, 0, sizeof *startupInfo);
    startupInfo->cb = sizeof *startupInfo;
    startupInfo->dwFlags = TheWorld().startupFlags;
    startupInfo->wShowWindow = TheWorld().startupShowWindow;
}

void ExitProcess(UINT exitCode)
{
    // On the host the process goes on: the test reads the code afterwards.
    Begin("ExitProcess", {}, {exitCode});
    // Because the caller runs on after this call, it may reach a second ExitProcess. The first
    // code is kept: 3 followed by 0 leaves 3.
    if (!TheWorld().exitCode)
        TheWorld().exitCode = exitCode;
}

// Takes the name before the type, the reverse of SetResource. A null module and the program's own
// handle are both accepted.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type)
{
    size_t call = Begin("FindResourceA", {ResourceKey(name), ResourceKey(type)}, {Address(module)});
    if (ShouldFail("FindResourceA") || !IsOwnModule(module))
        return Finish(call, (HRSRC) nullptr);
    for (auto& resource : TheWorld().resources)
        if (resource->type == ResourceKey(type) && resource->name == ResourceKey(name))
            return Finish(call, (HRSRC)resource.get());
    return Finish(call, (HRSRC) nullptr);
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource)
{
    size_t call = Begin("LoadResource", {}, {Address(module), Address(resource)});
    Resource* known = KnownResource(resource);
    if (ShouldFail("LoadResource") || !IsOwnModule(module) || known == nullptr)
        return Finish(call, (HGLOBAL) nullptr);
    // The handle is the address of the bytes. An empty resource still gives a non-null one, since
    // an array of length zero is allocated too.
    return Finish(call, (HGLOBAL)known->bytes.get());
}

// Nothing is looked up: the handle already is the data pointer, so a null from a failed
// LoadResource comes back as null.
LPVOID LockResource(HGLOBAL resourceData)
{
    size_t call = Begin("LockResource", {}, {Address(resourceData)});
    if (ShouldFail("LockResource"))
        return Finish(call, (LPVOID) nullptr);
    return Finish(call, (LPVOID)resourceData);
}

// Zero is the failure answer, but an empty resource can report it too.
DWORD SizeofResource(HMODULE module, HRSRC resource)
{
    size_t call = Begin("SizeofResource", {}, {Address(module), Address(resource)});
    Resource* known = KnownResource(resource);
    if (ShouldFail("SizeofResource") || !IsOwnModule(module) || known == nullptr)
        return Finish(call, (DWORD)0);
    return Finish(call, known->reportedSize);
}

int lstrlenA(LPCSTR string)
{
    size_t call = Begin("lstrlenA", {Text(string)});
    return Finish(call, string == nullptr ? 0 : (int)std::strlen(string));
}

// Copies up to and including the terminator with no limit, so the destination must have room for
// the whole source.
LPSTR lstrcpyA(LPSTR destination, LPCSTR source)
{
    size_t call = Begin("lstrcpyA", {Text(source)}, {Address(destination)});
    std::strcpy(destination, source);
    return Finish(call, destination);
}

LPSTR lstrcatA(LPSTR destination, LPCSTR source)
{
    // The journal takes the destination's text before the append, because the old text can no
    // longer be told apart afterwards.
    size_t call = Begin("lstrcatA", {Text(destination), Text(source)}, {Address(destination)});
    std::strcat(destination, source);
    return Finish(call, destination);
}

// Only equality matters to the launcher; the real call orders by the user's locale.
int lstrcmpA(LPCSTR first, LPCSTR second)
{
    size_t call = Begin("lstrcmpA", {Text(first), Text(second)});
    int order = std::strcmp(first, second);
    // strcmp promises only the sign of its result, so it is brought to -1, 0 or 1 to give the same
    // answer on every host.
    return Finish(call, order < 0 ? -1 : order > 0 ? 1 : 0);
}

namespace {

constexpr size_t kWsprintfLimit = 1024;  // the real call never writes more, terminator included

// Text already as wide as asked is returned uncut. Left alignment wins over zeros, and zeros go
// behind a minus sign: "-5" at width 4 becomes "-005", not "00-5".
std::string Pad(std::string text, int width, bool left, bool zeros)
{
    if ((int)text.size() >= width)
        return text;
    size_t fill = (size_t)width - text.size();
    if (left)
        return text + std::string(fill, ' ');
    if (zeros) {
        size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
        return text.substr(0, sign) + std::string(fill, '0') + text.substr(sign);
    }
    return std::string(fill, ' ') + text;
}

// %s, %c, %d, %i, %u, %x, %X and %% with the flags '-' and '0', a width and a precision.
std::string Format(const char* format, va_list args)
{
    std::string out;
    for (const char* at = format; *at != 0; ++at) {
        if (*at != '%') {
            out += *at;
            continue;
        }
        ++at;
        bool left = false;
        bool zeros = false;
        // Zeros in front of the width are taken as flags, so "%08x" gives the zero flag and width
        // 8, while in "%10d" the 0 comes after a 1 and belongs to the width.
        for (; *at == '-' || *at == '0'; ++at)
            (*at == '-' ? left : zeros) = true;
        int width = 0;
        for (; *at >= '0' && *at <= '9'; ++at)
            width = width * 10 + (*at - '0');
        // -1 means that no precision was given. A dot without digits means 0, so "%.s" prints
        // nothing.
        int precision = -1;
        if (*at == '.') {
            precision = 0;
            for (++at; *at >= '0' && *at <= '9'; ++at)
                precision = precision * 10 + (*at - '0');
        }
        // Size letters are skipped because the conversions below read an int or an unsigned either
        // way.
        while (*at == 'l' || *at == 'h')
            ++at;
        char buffer[32];
        switch (*at) {
        case 's': {
            const char* text = va_arg(args, const char*);
            std::string value = text ? text : "(null)";
            if (precision >= 0 && (size_t)precision < value.size())
                value.resize((size_t)precision);
            out += Pad(value, width, left, false);
            break;
        }
        case 'c':
            out += Pad(std::string(1, (char)va_arg(args, int)), width, left, false);
            break;
        case 'd':
        case 'i':
            std::snprintf(buffer, sizeof buffer, "%d", va_arg(args, int));
            out += Pad(buffer, width, left, zeros);
            break;
        case 'u':
            std::snprintf(buffer, sizeof buffer, "%u", va_arg(args, unsigned));
            out += Pad(buffer, width, left, zeros);
            break;
        case 'x':
        case 'X':
            std::snprintf(buffer, sizeof buffer, *at == 'x' ? "%x" : "%X", va_arg(args, unsigned));
            out += Pad(buffer, width, left, zeros);
            break;
        case '%':
            out += '%';
            break;
        default:
            // An unknown conversion cannot be skipped, because the size of its argument is unknown
            // and later ones would be read wrongly. A lone "%" at the end also lands here, which
            // stops the loop from stepping past the terminator.
            throw std::invalid_argument(std::string("sim: wsprintfA conversion not simulated in ") + format);
        }
    }
    return out;
}

}  // namespace

int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...)
{
    size_t call = Begin("wsprintfA", {Text(format)}, {Address(buffer)});
    std::string out;
    va_list args;
    va_start(args, format);
    try {
        out = Format(format, args);
    } catch (...) {
        // Format throws on conversions it does not know, and va_end has to run on that way out as
        // well.
        va_end(args);
        throw;
    }
    va_end(args);
    // Cuts to 1023 characters, which with the terminator makes 1024. The buffer's size is not
    // known here, so the caller must provide enough room for the result.
    if (out.size() > kWsprintfLimit - 1)
        out.resize(kWsprintfLimit - 1);
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    // The journal entry already holds the format; the finished text is added behind it. The return
    // value counts characters without the terminator and after the cut.
    TheWorld().journal[call].strings.push_back(out);
    return Finish(call, (int)out.size());
}
