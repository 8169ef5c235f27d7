// SPDX-License-Identifier: MIT
// DOS file services over Linux file descriptors: the DOS handle is the descriptor.
#include "platform/dos/DosFile.h"

#include "platform/dos/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {
// Any of the write bits: without one the file carries the read-only attribute.
constexpr mode_t AnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
// A file the door makes is read by all and written by its owner, less the umask.
constexpr mode_t NewFileMode = 0644;

int ErrnoToDos(int Errno, int Otherwise) {
  switch (Errno) {
    case ENOENT: return DosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return DosPathNotFound;
    case EMFILE:
    case ENFILE: return DosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
    case EBUSY: return DosAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return DosWriteFault;
    default: return Otherwise;
  }
}

// A descriptor that is open but refuses the transfer was opened for the other
// direction: DOS answers that with access denied.
int BadHandleToDos(int Handle) {
  return fcntl(Handle, F_GETFD) != -1 ? DosAccessDenied : DosInvalidHandle;
}

bool FoldEqual(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I) {
    char X = A[I], Y = B[I];
    if (X >= 'a' && X <= 'z') X = static_cast<char>(X - 'a' + 'A');
    if (Y >= 'a' && Y <= 'z') Y = static_cast<char>(Y - 'a' + 'A');
    if (X != Y) return false;
  }
  return true;
}

// Newer first; the same time orders by name, so the choice never depends on the case
// a name was given in.
bool Preferred(const struct stat& A, std::string_view NameA, const struct stat& B, std::string_view NameB) {
  if (A.st_mtim.tv_sec != B.st_mtim.tv_sec) return A.st_mtim.tv_sec > B.st_mtim.tv_sec;
  if (A.st_mtim.tv_nsec != B.st_mtim.tv_nsec) return A.st_mtim.tv_nsec > B.st_mtim.tv_nsec;
  return NameA < NameB;
}

// The entry of Dir that Part names. Of the entries that equal it without regard to
// case, the newest is taken: a BBS writes the drop file afresh for every caller, so an
// older one in another case is a leftover. False when there is none.
bool FindEntry(const std::string& Dir, const std::string& Part, std::string& Found) {
  DIR* D = opendir(Dir.empty() ? "." : Dir.c_str());
  if (D == nullptr) {
    // A directory that may be searched but not listed still finds the exact name.
    struct stat St;
    if (lstat((Dir + Part).c_str(), &St) != 0) return false;
    Found = Part;
    return true;
  }
  bool Any = false;
  struct stat Best{};
  while (const dirent* E = readdir(D)) {
    std::string_view Name = E->d_name;
    if (!FoldEqual(Name, Part)) continue;
    struct stat St;
    const std::string Path = Dir + std::string(Name);
    if (stat(Path.c_str(), &St) != 0 && lstat(Path.c_str(), &St) != 0) continue;
    if (!Any || Preferred(St, Name, Best, Found)) {
      Found = Name;
      Best = St;
      Any = true;
    }
  }
  closedir(D);
  return Any;
}

bool IsDirectory(const std::string& Path) {
  struct stat St;
  return stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

// Resolves Name and stats the result; 0 with Exists false when only the last part is missing.
int Locate(const std::string& Name, std::string& Path, struct stat& St, bool& Exists) {
  Exists = false;
  if (Name.empty()) return DosFileNotFound;
  if (int Code = DosResolveName(Name, Path); Code != DosOk) return Code;
  if (stat(Path.c_str(), &St) == 0) {
    Exists = true;
    return DosOk;
  }
  return errno == ENOENT ? DosOk : ErrnoToDos(errno, DosAccessDenied);
}

// The path of Linux path Path's directory, "./" for a bare name; with a slash at the end.
std::string DirectoryOf(const std::string& Path) {
  const std::size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? std::string("./") : Path.substr(0, Slash + 1);
}

// Whether a symbolic link at Path may be followed (true for anything else). Where users
// other than the directory's owner may add entries, only a link of this process's user,
// of the directory's owner or of root is, as the kernel's protected links rule has it
// for shared directories: otherwise one of them could turn the door onto a file of
// their choice, to show it to callers or to overwrite it with the wall.
bool LinkTrusted(const std::string& Path) {
  struct stat Link, Dir;
  if (lstat(Path.c_str(), &Link) != 0 || !S_ISLNK(Link.st_mode)) return true;
  if (Link.st_uid == geteuid() || Link.st_uid == 0) return true;
  if (stat(DirectoryOf(Path).c_str(), &Dir) != 0) return false;
  return Link.st_uid == Dir.st_uid || (Dir.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens Path and keeps it only when it is a regular file. The open itself does not
// wait (a pipe swapped in after the look would block it until a writer came), and a
// device, pipe or socket is refused: reading one would never end, or would wait.
int OpenRegular(const std::string& Path, int Flags, mode_t Mode, int& Handle) {
  const int Fd = open(Path.c_str(), Flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, Mode);
  if (Fd < 0) return errno == ENXIO ? DosAccessDenied : ErrnoToDos(errno, DosAccessDenied);
  struct stat St;
  if (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
    close(Fd);
    return DosAccessDenied;
  }
  fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
  Handle = Fd;
  return DosOk;
}
}  // namespace

int DosResolveName(const std::string& Name, std::string& LinuxPath) {
  std::vector<std::string> Parts;
  std::string Part;
  for (char C : Name) {
    if (C == '\\' || C == '/') {
      if (!Part.empty()) Parts.push_back(Part);
      Part.clear();
    } else {
      Part.push_back(C);
    }
  }
  const bool EndsWithSeparator = Part.empty();
  if (!Part.empty()) Parts.push_back(Part);

  std::string Path;
  if (!Name.empty() && (Name[0] == '\\' || Name[0] == '/')) Path = "/";
  for (std::size_t I = 0; I < Parts.size(); ++I) {
    const bool Last = I + 1 == Parts.size() && !EndsWithSeparator;
    std::string Found;
    if (Parts[I] == "." || Parts[I] == "..") {
      Found = Parts[I];
    } else if (!FindEntry(Path, Parts[I], Found)) {
      if (!Last) return DosPathNotFound;
      Found = Parts[I];
    }
    Path += Found;
    if (!Last) {
      if (!IsDirectory(Path)) return DosPathNotFound;
      Path += '/';
    }
  }
  if (Path.empty()) Path = ".";
  LinuxPath = Path;
  return DosOk;
}

std::string DosFullPath(const std::string& Name) {
  std::string Path;
  if (DosResolveName(Name, Path) != DosOk) {
    Path = Name;
    for (char& C : Path)
      if (C == '\\') C = '/';
  }
  if (Path.starts_with('/')) return Path;
  const std::string Dir = GetCurrentDir();
  if (Path == ".") return Dir;
  return (Dir == "/" ? Dir : Dir + "/") + (Path.starts_with("./") ? Path.substr(2) : Path);
}

int DosOpen(const std::string& Name, DosAccess Access, int& Handle) {
  Handle = -1;
  std::string Path;
  struct stat St;
  bool Exists;
  if (int Code = Locate(Name, Path, St, Exists); Code != DosOk) return Code;
  if (!Exists) return DosFileNotFound;
  if (!S_ISREG(St.st_mode) || !LinkTrusted(Path)) return DosAccessDenied;
  if (Access != DosAccess::Read && (St.st_mode & AnyWriteBit) == 0) return DosAccessDenied;
  const int Flags = Access == DosAccess::Read ? O_RDONLY : Access == DosAccess::Write ? O_WRONLY : O_RDWR;
  return OpenRegular(Path, Flags, 0, Handle);
}

int DosCreate(const std::string& Name, int& Handle) {
  Handle = -1;
  std::string Path;
  struct stat St;
  bool Exists;
  if (int Code = Locate(Name, Path, St, Exists); Code != DosOk) return Code;
  if (Exists && (!S_ISREG(St.st_mode) || (St.st_mode & AnyWriteBit) == 0)) return DosAccessDenied;
  if (!LinkTrusted(Path)) return DosAccessDenied;
  if (!Exists && !Name.empty() && (Name.back() == '\\' || Name.back() == '/')) return DosPathNotFound;
  return OpenRegular(Path, O_RDWR | O_CREAT | O_TRUNC, NewFileMode, Handle);
}

int DosRead(int Handle, void* Buffer, std::size_t Count, std::size_t& Got) {
  Got = 0;
  auto* Bytes = static_cast<char*>(Buffer);
  while (Got < Count) {
    const ssize_t N = read(Handle, Bytes + Got, Count - Got);
    if (N > 0) {
      Got += static_cast<std::size_t>(N);
    } else if (N == 0) {
      break;
    } else if (errno != EINTR) {
      return errno == EBADF ? BadHandleToDos(Handle) : DosReadFault;
    }
  }
  return DosOk;
}

int DosWrite(int Handle, const void* Buffer, std::size_t Count) {
  const auto* Bytes = static_cast<const char*>(Buffer);
  std::size_t Done = 0;
  while (Done < Count) {
    const ssize_t N = write(Handle, Bytes + Done, Count - Done);
    if (N > 0) {
      Done += static_cast<std::size_t>(N);
    } else if (N == 0) {
      return DosWriteFault;
    } else if (errno != EINTR) {
      return errno == EBADF ? BadHandleToDos(Handle) : DosWriteFault;
    }
  }
  return DosOk;
}

int DosSeek(int Handle, uint32_t Offset) {
  if (lseek(Handle, static_cast<off_t>(Offset), SEEK_SET) < 0)
    return errno == EBADF ? DosInvalidHandle : DosReadFault;
  return DosOk;
}

int DosFileSize(int Handle, uint32_t& Size) {
  Size = 0;
  struct stat St;
  if (fstat(Handle, &St) != 0) return DosInvalidHandle;
  Size = static_cast<uint32_t>(St.st_size);
  return DosOk;
}

int DosCommit(int Handle) {
  if (fsync(Handle) == 0) return DosOk;
  if (errno == EBADF) return DosInvalidHandle;
  // Pipes, terminals and the like hold nothing to commit.
  if (errno == EINVAL || errno == EROFS) return DosOk;
  return DosWriteFault;
}

int DosClose(int Handle) {
  if (Handle < 0) return DosInvalidHandle;
  if (close(Handle) == 0) return DosOk;
  // Linux has released the descriptor even when close reports an interruption.
  if (errno == EINTR) return DosOk;
  if (errno == EBADF) return DosInvalidHandle;
  // Write errors the kernel deferred until the close.
  return DosWriteFault;
}

int DosRename(const std::string& From, const std::string& To) {
  std::string FromPath, ToPath;
  struct stat FromSt, ToSt;
  bool FromExists, ToExists;
  if (int Code = Locate(From, FromPath, FromSt, FromExists); Code != DosOk) return Code;
  if (!FromExists) return DosFileNotFound;
  if (int Code = Locate(To, ToPath, ToSt, ToExists); Code != DosOk) return Code;
  if (ToExists && (S_ISDIR(ToSt.st_mode) || (ToSt.st_mode & AnyWriteBit) == 0)) return DosAccessDenied;
  if (rename(FromPath.c_str(), ToPath.c_str()) != 0) return ErrnoToDos(errno, DosAccessDenied);
  return DosOk;
}

int DosDelete(const std::string& Name) {
  std::string Path;
  struct stat St;
  bool Exists;
  if (int Code = Locate(Name, Path, St, Exists); Code != DosOk) return Code;
  if (!Exists) return DosFileNotFound;
  if (S_ISDIR(St.st_mode) || (St.st_mode & AnyWriteBit) == 0) return DosAccessDenied;
  if (unlink(Path.c_str()) != 0) return ErrnoToDos(errno, DosAccessDenied);
  return DosOk;
}

namespace {

// Temporaries of a replacement are ".NAME." and this many letters or digits.
constexpr std::size_t TempTagLength = 12;
constexpr char TagAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string TempPrefix(const std::string& Target) {
  const std::size_t Slash = Target.rfind('/');
  return DirectoryOf(Target) + "." + Target.substr(Slash == std::string::npos ? 0 : Slash + 1) + ".";
}

bool IsTempOf(std::string_view Name, std::string_view Base) {
  if (Name.size() != Base.size() + 2 + TempTagLength || Name[0] != '.' || Name.substr(1, Base.size()) != Base ||
      Name[Base.size() + 1] != '.')
    return false;
  for (char C : Name.substr(Base.size() + 2))
    if (std::string_view(TagAlphabet).find(C) == std::string_view::npos) return false;
  return true;
}

// The temporaries a replacement killed half-way left beside Target; only the holder of
// the directory's lock writes one, so any that is there now is such a leftover.
void RemoveLeftovers(const std::string& Target) {
  const std::string Dir = DirectoryOf(Target);
  const std::size_t Slash = Target.rfind('/');
  const std::string Base = Target.substr(Slash == std::string::npos ? 0 : Slash + 1);
  DIR* D = opendir(Dir.c_str());
  if (D == nullptr) return;
  std::vector<std::string> Found;
  while (const dirent* E = readdir(D))
    if (IsTempOf(E->d_name, Base)) Found.emplace_back(E->d_name);
  closedir(D);
  for (const std::string& Name : Found) unlink((Dir + Name).c_str());
}

// Links followed one step at a time, each of them trusted; more steps than this is a loop.
constexpr int MaxLinkSteps = 40;

// Path with its directory made absolute and free of links: the name the file is known by
// in messages and beside which its lock and temporaries go. False when the directory
// is not there.
bool WithRealDirectory(std::string& Path) {
  const std::size_t Slash = Path.rfind('/');
  char Real[PATH_MAX];
  if (realpath(DirectoryOf(Path).c_str(), Real) == nullptr) return false;
  const std::string Dir = Real;
  Path = (Dir == "/" ? Dir : Dir + "/") + Path.substr(Slash == std::string::npos ? 0 : Slash + 1);
  return true;
}

// The file a replacement of Name writes: Name itself, or the file a symbolic link named
// Name leads to, each link of the way LinkTrusted. Exists is false when there is no
// file yet: no entry of that name, or a link to a file not made yet, whose directory
// must exist (a first save through a sysop's link to a new shared wall makes it).
int ReplaceTarget(const std::string& Name, std::string& Target, struct stat& St, bool& Exists) {
  Exists = false;
  if (Name.empty()) return DosFileNotFound;
  std::string Path;
  if (int Code = DosResolveName(Name, Path); Code != DosOk) return Code;
  Target = Path;
  for (int Step = 0;; ++Step) {
    struct stat Link;
    if (lstat(Path.c_str(), &Link) != 0) {
      if (errno != ENOENT) return ErrnoToDos(errno, DosAccessDenied);
      if (!WithRealDirectory(Path)) return DosPathNotFound;
      Target = Path;
      return DosOk;
    }
    if (!S_ISLNK(Link.st_mode)) {
      WithRealDirectory(Path);
      Target = Path;
      if (!S_ISREG(Link.st_mode) || (Link.st_mode & AnyWriteBit) == 0) return DosAccessDenied;
      St = Link;
      Exists = true;
      return DosOk;
    }
    if (Step == MaxLinkSteps) return DosPathNotFound;
    if (!LinkTrusted(Path)) return DosAccessDenied;
    char Buffer[PATH_MAX];
    const ssize_t Length = readlink(Path.c_str(), Buffer, sizeof Buffer);
    if (Length < 0 || Length == static_cast<ssize_t>(sizeof Buffer)) return DosPathNotFound;
    const std::string To(Buffer, static_cast<std::size_t>(Length));
    Path = To.starts_with('/') ? To : DirectoryOf(Path) + To;
    Target = Path;
  }
}

// A new file beside Target that only this process has: created exclusively, never
// through a link, under a random name no other process can predict or hold beforehand.
int CreateTemp(const std::string& Target, std::string& Temp, int& Handle) {
  const std::string Prefix = TempPrefix(Target);
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    unsigned char Random[TempTagLength];
    if (getrandom(Random, sizeof Random, 0) != static_cast<ssize_t>(sizeof Random)) return DosAccessDenied;
    std::string Name = Prefix;
    for (unsigned char R : Random) Name += TagAlphabet[R % (sizeof TagAlphabet - 1)];
    const int Fd = open(Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (Fd >= 0) {
      Temp = Name;
      Handle = Fd;
      return DosOk;
    }
    if (errno != EEXIST) return ErrnoToDos(errno, DosAccessDenied);
  }
  return DosAccessDenied;
}

// The directory refuses new entries: the cases where writing in place is the way left.
bool DirectoryRefuses(int Code) { return Code == DosAccessDenied; }

void SyncDirectory(const std::string& Path) {
  const int Fd = open(DirectoryOf(Path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) return;
  fsync(Fd);
  close(Fd);
}
}  // namespace

int DosReplaceStart(const std::string& Name, DosReplacement& R) {
  R = DosReplacement{};
  struct stat St{};
  bool Exists = false;
  if (int Code = ReplaceTarget(Name, R.Target, St, Exists); Code != DosOk) return Code;
  R.Existed = Exists;
  R.Mode = St.st_mode & 07777;
  R.Owner = St.st_uid;
  R.Group = St.st_gid;
  RemoveLeftovers(R.Target);
  const int Code = CreateTemp(R.Target, R.Temp, R.Handle);
  if (Code == DosOk) return DosOk;
  if (!Exists || !DirectoryRefuses(Code)) return Code;
  // The file itself may still be written, as a save without a temporary file does.
  if (int InPlace = OpenRegular(R.Target, O_WRONLY, 0, R.Handle); InPlace != DosOk) return InPlace;
  R.InPlace = true;
  return DosOk;
}

int DosReplaceFinish(DosReplacement& R) {
  if (R.Handle < 0) return DosInvalidHandle;
  const int Fd = R.Handle;
  R.Handle = -1;
  int Code = DosOk;
  if (R.InPlace) {
    const off_t End = lseek(Fd, 0, SEEK_CUR);
    if (End < 0 || ftruncate(Fd, End) != 0) Code = ErrnoToDos(errno, DosWriteFault);
  } else if (R.Existed) {
    // The nodes sharing a wall by its group keep their access: the old file's group,
    // its owner where this process may give it away, then its mode.
    if (fchown(Fd, R.Owner, R.Group) != 0 && fchown(Fd, static_cast<uid_t>(-1), R.Group) != 0) {
      // Not a member of the group: the file becomes this user's, with the old mode.
    }
    if (fchmod(Fd, R.Mode) != 0) Code = ErrnoToDos(errno, DosAccessDenied);
  } else {
    const mode_t Mask = umask(0);
    umask(Mask);
    if (fchmod(Fd, NewFileMode & ~Mask) != 0) Code = ErrnoToDos(errno, DosAccessDenied);
  }
  if (Code == DosOk) Code = DosCommit(Fd);
  // Write errors the kernel deferred show at the close.
  if (close(Fd) != 0 && errno != EINTR && Code == DosOk) Code = DosWriteFault;
  if (R.InPlace) return Code;
  if (Code == DosOk && rename(R.Temp.c_str(), R.Target.c_str()) != 0) Code = ErrnoToDos(errno, DosAccessDenied);
  if (Code != DosOk) {
    unlink(R.Temp.c_str());
    return Code;
  }
  SyncDirectory(R.Target);
  return DosOk;
}

void DosReplaceCancel(DosReplacement& R) {
  if (R.Handle < 0) return;
  close(R.Handle);
  R.Handle = -1;
  if (!R.InPlace) unlink(R.Temp.c_str());
}

int DosReplaceWith(const std::string& Name, const std::string& Bytes, std::string* Target) {
  DosReplacement R;
  const int Code = DosReplaceStart(Name, R);
  if (Target != nullptr) *Target = R.Target;
  if (Code != DosOk) return Code;
  if (const int Written = DosWrite(R.Handle, Bytes.data(), Bytes.size()); Written != DosOk) {
    DosReplaceCancel(R);
    return Written;
  }
  return DosReplaceFinish(R);
}

namespace {
// Opens the lock file at Path, or makes it (never through a link, exclusively, with the
// mode and group of the file it guards, where there is one). A shared lock needs only
// reading, so a lock file this user may only read still serves a reader.
int OpenLockFile(const std::string& Path, const struct stat* Guarded, bool Exclusive, int& Handle) {
  constexpr int Flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  for (int Attempt = 0; Attempt < 2; ++Attempt) {
    int Fd = open(Path.c_str(), O_RDWR | Flags);
    if (Fd < 0 && errno == EACCES && !Exclusive) Fd = open(Path.c_str(), O_RDONLY | Flags);
    if (Fd < 0 && errno == ENOENT) {
      const mode_t Mode = Guarded != nullptr ? (Guarded->st_mode & 0666) : NewFileMode;
      Fd = open(Path.c_str(), O_RDWR | O_CREAT | O_EXCL | Flags, Mode);
      if (Fd < 0 && errno == EEXIST) continue;  // another node made it meanwhile
      if (Fd >= 0 && Guarded != nullptr) {
        // The nodes sharing the file by its group share its lock the same way.
        if (fchown(Fd, static_cast<uid_t>(-1), Guarded->st_gid) != 0) {
          // Not a member of the group: the lock file is this user's group's.
        }
        fchmod(Fd, Guarded->st_mode & 0666);
      }
    }
    // A link planted as the lock file is refused like any other non-file.
    if (Fd < 0) return errno == ELOOP ? DosAccessDenied : ErrnoToDos(errno, DosAccessDenied);
    struct stat St;
    if (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
      close(Fd);
      return DosAccessDenied;
    }
    Handle = Fd;
    return DosOk;
  }
  return DosAccessDenied;
}

int LockWhole(int Fd, short Type) {
  struct flock Region{};
  Region.l_type = Type;
  Region.l_whence = SEEK_SET;
  Region.l_start = 0;
  Region.l_len = 0;
  if (fcntl(Fd, F_OFD_SETLK, &Region) == 0) return DosOk;
  if (errno == EAGAIN || errno == EACCES) return DosLockViolation;
  // A write lock on a descriptor open for reading only.
  if (errno == EBADF) return DosAccessDenied;
  return ErrnoToDos(errno, DosAccessDenied);
}
}  // namespace

int DosTryLockBeside(const std::string& Name, const std::string& LockName, bool Exclusive, int& Handle,
                     std::string& LockPath) {
  Handle = -1;
  std::string Target;
  struct stat St{};
  bool Exists = false;
  // A file that cannot be replaced may still be read under the lock, and the save then
  // ends with the true error: its lock goes beside the name as given.
  if (int Code = ReplaceTarget(Name, Target, St, Exists); Code != DosOk) {
    if (Code != DosAccessDenied || DosResolveName(Name, Target) != DosOk) {
      LockPath = Target.empty() ? DosFullPath(Name) : Target;
      return Code;
    }
    WithRealDirectory(Target);
  }
  LockPath = DirectoryOf(Target) + LockName;
  int Fd = -1;
  int Code = DosOk;
  const bool LockFileThere = access(LockPath.c_str(), F_OK) == 0;
  if (Exclusive || LockFileThere) Code = OpenLockFile(LockPath, Exists ? &St : nullptr, Exclusive, Fd);
  if (!LockFileThere && (Exclusive ? Code == DosAccessDenied && Exists : true)) {
    // No lock file, and a reader makes none, nor can a writer where the directory takes
    // no new file: the file is then written in place, so it stays the same file, and a
    // lock on it holds. A reader of a file not made yet has nothing to exclude.
    if (!Exists) return DosOk;
    LockPath = Target;
    Code = OpenRegular(Target, (Exclusive ? O_RDWR : O_RDONLY), 0, Fd);
  }
  if (Code != DosOk) return Code;
  if (Code = LockWhole(Fd, Exclusive ? F_WRLCK : F_RDLCK); Code != DosOk) {
    close(Fd);
    return Code;
  }
  Handle = Fd;
  return DosOk;
}

int DosUnlock(int Handle) {
  if (Handle < 0) return DosInvalidHandle;
  LockWhole(Handle, F_UNLCK);
  return DosClose(Handle);
}

int DosCreateNew(const std::string& Name, int& Handle) {
  Handle = -1;
  std::string Path;
  if (int Code = DosResolveName(Name, Path); Code != DosOk) return Code;
  const int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, NewFileMode);
  if (Fd < 0) return errno == EEXIST ? DosFileExists : ErrnoToDos(errno, DosAccessDenied);
  Handle = Fd;
  return DosOk;
}

int DosListFiles(const std::string& Dir, std::vector<std::string>& Names) {
  Names.clear();
  std::string Path;
  if (int Code = DosResolveName(Dir, Path); Code != DosOk) return Code;
  DIR* D = opendir(Path.c_str());
  if (D == nullptr) return errno == ENOENT || errno == ENOTDIR ? DosPathNotFound : ErrnoToDos(errno, DosAccessDenied);
  const std::string Prefix = Path.back() == '/' ? Path : Path + "/";
  while (const dirent* E = readdir(D)) {
    struct stat St;
    if (lstat((Prefix + E->d_name).c_str(), &St) == 0 && S_ISREG(St.st_mode)) Names.emplace_back(E->d_name);
  }
  closedir(D);
  std::sort(Names.begin(), Names.end());
  return DosOk;
}

int DosMakeDirectory(const std::string& Name) {
  std::string Path;
  if (int Code = DosResolveName(Name, Path); Code != DosOk) return Code;
  if (mkdir(Path.c_str(), 0755) == 0 || (errno == EEXIST && IsDirectory(Path))) return DosOk;
  return ErrnoToDos(errno, DosAccessDenied);
}

int DosSiblingPath(const std::string& Name, const std::string& Sibling, std::string& LinuxPath) {
  std::string Target;
  struct stat St{};
  bool Exists = false;
  if (int Code = ReplaceTarget(Name, Target, St, Exists); Code != DosOk) {
    if (Code != DosAccessDenied || DosResolveName(Name, Target) != DosOk) return Code;
  }
  const std::string Dir = DirectoryOf(Target);
  std::string Found;
  LinuxPath = Dir + (FindEntry(Dir, Sibling, Found) ? Found : Sibling);
  return DosOk;
}

std::string DosErrorText(int Code) {
  switch (Code) {
    case DosFileNotFound: return "file not found";
    case DosPathNotFound: return "path not found";
    case DosAccessDenied: return "access denied";
    case DosWriteFault: return "write fault or disk full";
    case DosInvalidNumber: return "a line that must be a number is not one";
    case DosLockViolation: return "locked by another program";
    default: return "DOS error " + std::to_string(Code);
  }
}

int DosListDirectory(const std::string& Name, std::vector<std::string>& Names) {
  Names.clear();
  std::string Path;
  if (int Code = DosResolveName(Name, Path); Code != DosOk) return Code;
  if (!IsDirectory(Path)) return DosPathNotFound;
  DIR* D = opendir(Path.c_str());
  if (D == nullptr) return ErrnoToDos(errno, DosAccessDenied);
  while (const dirent* E = readdir(D)) {
    const std::string_view Entry = E->d_name;
    if (Entry != "." && Entry != "..") Names.emplace_back(Entry);
  }
  closedir(D);
  return DosOk;
}
