"""Only packer/platform/<system>/ may know the operating system: no other file of the packer includes a POSIX
header or calls a POSIX function itself, and no file of the packer compiles differently by system."""
import re
from pathlib import Path

PACKER = Path(__file__).resolve().parents[2] / "packer"
IMPLEMENTATION = PACKER / "platform" / "posix"

POSIX_HEADER = re.compile(
    r'^\s*#\s*include\s*[<"](unistd\.h|fcntl\.h|sys/[^>"]+|dirent\.h|iconv\.h|signal\.h|csignal|termios\.h'
    r'|poll\.h|pthread\.h|spawn\.h|utime\.h|pwd\.h)[>"]', re.MULTILINE)
# Functions of POSIX (not of standard C++), called without an object in front: `read(`, `::read(`, but not
# `file.Read(`, `std::rename(` or a member of our own with the same name.
POSIX_FUNCTIONS = (
    "open openat close read write pread pwrite lseek fstat stat lstat fstatat fchmod chmod fcntl fsync "
    "fdatasync mkdir mkdirat unlink unlinkat rmdir rename renameat opendir fdopendir readdir closedir "
    "isatty mkstemp mkostemp umask futimens utimensat iconv iconv_open iconv_close sigaction sigemptyset "
    "sigaddset sigprocmask raise _exit dup dup2 pipe gmtime_r localtime_r realpath getcwd"
).split()
POSIX_CALL = re.compile(r"(?<![\w.>:])(?:::)?(" + "|".join(POSIX_FUNCTIONS) + r")\s*\(")
# The system's error number is read where the call is made, inside the implementation; the rest of the packer
# gets it in a SystemFailure.
ERRNO = re.compile(r"\berrno\b")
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


def breaches(path):
    text = path.read_text(encoding="utf-8")
    found = [f"includes <{match}>" for match in POSIX_HEADER.findall(text)]
    code = without_comments(text)
    found += sorted({f"calls {name}()" for name in POSIX_CALL.findall(code)})
    found += ["reads errno"] if ERRNO.search(code) else []
    return found


def test_only_the_posix_implementation_reaches_the_system():
    outside = [path for path in sources() if IMPLEMENTATION not in path.parents]
    broken = {path.relative_to(PACKER).as_posix(): breaches(path) for path in outside}
    broken = {name: found for name, found in broken.items() if found}
    unexpected = [f"packer/{name}: {', '.join(found)}" for name, found in broken.items() if name not in STILL_TO_MOVE]
    assert not unexpected, "only packer/platform/posix/ may use the system directly:\n" + "\n".join(unexpected)
    moved = sorted(STILL_TO_MOVE - broken.keys())
    assert not moved, f"these no longer reach the system: take them off STILL_TO_MOVE: {moved}"


def test_the_implementation_is_where_the_system_is_used():
    # The rule above must be able to see a use: the POSIX implementation makes some.
    assert any(breaches(path) for path in IMPLEMENTATION.rglob("*.cpp"))


def test_nothing_in_the_packer_compiles_differently_by_system():
    conditional = [f"packer/{path.relative_to(PACKER).as_posix()}: #{match.group(0).strip()[1:].strip()}"
                   for path in sources() for match in SYSTEM_CONDITION.finditer(path.read_text(encoding="utf-8"))]
    assert not conditional, "the build picks the platform folder; no #if for the system:\n" + "\n".join(conditional)


def test_the_build_picks_the_implementation_in_one_place():
    chosen = [path for path in (PACKER / "sources.cmake", PACKER / "CMakeLists.txt")
              if re.search(r"\bplatform/posix\b", path.read_text(encoding="utf-8"))]
    elsewhere = [path for path in PACKER.rglob("*.cmake") if path.name != "sources.cmake"
                 and re.search(r"\bplatform/posix\b", path.read_text(encoding="utf-8"))]
    assert [path.name for path in chosen] == ["sources.cmake"] and not elsewhere
