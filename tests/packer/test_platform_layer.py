"""Only packer/platform/<system>/ may know the operating system: no other file of the packer includes a POSIX
or Windows header or calls a POSIX or Win32 function itself, each system's folder uses only its own system,
and no file of the packer compiles differently by system."""
import re
from pathlib import Path

import pytest

pytestmark = pytest.mark.reads_source_only

PACKER = Path(__file__).resolve().parents[2] / "packer"
POSIX_FOLDER = PACKER / "platform" / "posix"
WINDOWS_FOLDER = PACKER / "platform" / "windows"

POSIX_HEADER = re.compile(
    r'^\s*#\s*include\s*[<"](unistd\.h|fcntl\.h|sys/[^>"]+|dirent\.h|iconv\.h|signal\.h|csignal|termios\.h'
    r'|poll\.h|pthread\.h|spawn\.h|utime\.h|pwd\.h|locale\.h)[>"]', re.MULTILINE)
# Functions of POSIX (not of standard C++), called without an object in front: `read(`, `::read(`, but not
# `file.Read(`, `std::rename(` or a member of our own with the same name.
POSIX_FUNCTIONS = (
    "open openat close read write pread pwrite lseek fstat stat lstat fstatat fchmod chmod fcntl fsync "
    "fdatasync mkdir mkdirat unlink unlinkat rmdir rename renameat opendir fdopendir readdir closedir "
    "isatty mkstemp mkostemp umask futimens utimensat iconv iconv_open iconv_close sigaction sigemptyset "
    "sigaddset sigprocmask raise _exit dup dup2 pipe gmtime_r localtime_r realpath getcwd newlocale "
    "towupper_l freelocale"
).split()
POSIX_CALL = re.compile(r"(?<![\w.>:])(?:::)?(" + "|".join(POSIX_FUNCTIONS) + r")\s*\(")
# The system's error number is read where the call is made, inside the implementation; the rest of the packer
# gets it in a SystemFailure.
ERRNO = re.compile(r"\berrno\b")

WINDOWS_HEADER = re.compile(
    r'^\s*#\s*include\s*[<"](windows\.h|win\w+\.h|xmllite\.h|objbase\.h|ole2\.h|shlwapi\.h|io\.h|direct\.h'
    r'|fileapi\.h|handleapi\.h|processenv\.h|consoleapi\.h|stringapiset\.h|wincon\.h|objidl\.h)[>"]',
    re.IGNORECASE | re.MULTILINE)
# Win32 calls: the wide-character functions by their W, and the others the layer makes, called without an
# object in front; the Windows types and error codes give away the rest.
WIN32_FUNCTIONS = (
    "GetLastError CloseHandle ReadFile WriteFile FlushFileBuffers GetFileType GetStdHandle GetConsoleMode "
    "SetConsoleCtrlHandler GetFileInformationByHandle GetFileInformationByHandleEx SetFileInformationByHandle "
    "SetFileTime FindClose LocalFree Sleep ExitProcess CreateEventW SetEvent WaitForSingleObject "
    "WideCharToMultiByte MultiByteToWideChar GetCurrentProcessId GetTickCount64 FillConsoleOutputCharacterW "
    "SetConsoleCursorPosition GetConsoleScreenBufferInfo CreateXmlReader SHCreateMemStream CoInitializeEx "
    "GetCPInfo GetACP"
).split()
WIN32_CALL = re.compile(r"(?<![\w.>:])(?:::)?(" + "|".join(WIN32_FUNCTIONS) + r"|[A-Z]\w+W)\s*\(")
WIN32_WORDS = re.compile(r"\b(HANDLE|DWORD|BOOL|WINAPI|LPCWSTR|INVALID_HANDLE_VALUE|ERROR_[A-Z_]+|FILE_ATTRIBUTE_\w+)\b")
SYSTEM_CONDITION = re.compile(
    r"^\s*#\s*(?:if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|WIN32|__MINGW\w*|_MSC_VER|__linux__|__unix__|unix"
    r"|__APPLE__|__MACH__|_POSIX\w*|__CYGWIN__|__FreeBSD__)\b", re.MULTILINE)

# Files that still reach the system themselves until their part moves into the platform layer. The list only
# shrinks: a file on it that no longer breaks the rule fails the test too, so that it is taken off.
STILL_TO_MOVE = set()


def without_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.DOTALL)
    text = re.sub(r"//[^\n]*", " ", text)
    return re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)


def sources():
    return sorted(path for path in PACKER.rglob("*") if path.suffix in (".cpp", ".h", ".hpp", ".cc"))


def posix_breaches(path):
    text = path.read_text(encoding="utf-8")
    found = [f"includes <{match}>" for match in POSIX_HEADER.findall(text)]
    code = without_comments(text)
    found += sorted({f"calls {name}()" for name in POSIX_CALL.findall(code)})
    found += ["reads errno"] if ERRNO.search(code) else []
    return found


def windows_breaches(path):
    text = path.read_text(encoding="utf-8")
    found = [f"includes <{match}>" for match in WINDOWS_HEADER.findall(text)]
    code = without_comments(text)
    found += sorted({f"calls {name}()" for name in WIN32_CALL.findall(code)})
    found += sorted({f"uses {word}" for word in WIN32_WORDS.findall(code)})
    return found


def breaches(path):
    return posix_breaches(path) + windows_breaches(path)


def test_only_the_platform_folders_reach_the_system():
    outside = [path for path in sources() if POSIX_FOLDER not in path.parents and WINDOWS_FOLDER not in path.parents]
    broken = {path.relative_to(PACKER).as_posix(): breaches(path) for path in outside}
    broken = {name: found for name, found in broken.items() if found}
    unexpected = [f"packer/{name}: {', '.join(found)}" for name, found in broken.items() if name not in STILL_TO_MOVE]
    assert not unexpected, "only packer/platform/<system>/ may use the system directly:\n" + "\n".join(unexpected)
    moved = sorted(STILL_TO_MOVE - broken.keys())
    assert not moved, f"these no longer reach the system: take them off STILL_TO_MOVE: {moved}"


@pytest.mark.parametrize("folder, foreign, own", [
    (POSIX_FOLDER, windows_breaches, posix_breaches),
    (WINDOWS_FOLDER, posix_breaches, windows_breaches),
], ids=["posix", "windows"])
def test_each_system_folder_uses_its_own_system_only(folder, foreign, own):
    files = sorted(path for path in folder.rglob("*") if path.suffix in (".cpp", ".h"))
    mixed = [f"packer/{path.relative_to(PACKER).as_posix()}: {', '.join(foreign(path))}"
             for path in files if foreign(path)]
    assert not mixed, f"{folder.name}/ reaches another system:\n" + "\n".join(mixed)
    # The rules must be able to see a use: each implementation makes some.
    assert any(own(path) for path in files), f"no use of the system found in {folder.name}/: the rule is blind"


def test_both_systems_implement_every_platform_header():
    headers = sorted(path.stem for path in (PACKER / "platform").glob("*.h"))
    for folder in (POSIX_FOLDER, WINDOWS_FOLDER):
        missing = [name for name in headers if not (folder / f"{name}.cpp").exists()]
        assert not missing, f"{folder.name}/ implements no {missing}"


def test_nothing_in_the_packer_compiles_differently_by_system():
    conditional = [f"packer/{path.relative_to(PACKER).as_posix()}: #{match.group(0).strip()[1:].strip()}"
                   for path in sources() for match in SYSTEM_CONDITION.finditer(path.read_text(encoding="utf-8"))]
    assert not conditional, "the build picks the platform folder; no #if for the system:\n" + "\n".join(conditional)


@pytest.mark.parametrize("folder", ["platform/posix", "platform/windows"])
def test_the_build_picks_the_implementation_in_one_place(folder):
    named = re.compile(r"\b" + re.escape(folder) + r"\b")
    chosen = [path for path in (PACKER / "sources.cmake", PACKER / "CMakeLists.txt")
              if named.search(path.read_text(encoding="utf-8"))]
    elsewhere = [path for path in PACKER.rglob("*.cmake") if path.name != "sources.cmake"
                 and named.search(path.read_text(encoding="utf-8"))]
    assert [path.name for path in chosen] == ["sources.cmake"] and not elsewhere
