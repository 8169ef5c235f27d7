// DOS file services over Linux file descriptors: the DOS handle is the descriptor.
#include "platform/DosFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace {
// Any of the write bits: without one the file carries the read-only attribute.
constexpr mode_t AnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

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

// The entry of Dir that Part names: the exact name when it exists, else the first in
// byte order that equals it without regard to case. False when there is none.
bool FindEntry(const std::string& Dir, const std::string& Part, std::string& Found) {
  struct stat St;
  const std::string Exact = Dir + Part;
  if (lstat(Exact.c_str(), &St) == 0) {
    Found = Part;
    return true;
  }
  DIR* D = opendir(Dir.empty() ? "." : Dir.c_str());
  if (D == nullptr) return false;
  bool Any = false;
  while (const dirent* E = readdir(D)) {
    std::string_view Name = E->d_name;
    if (FoldEqual(Name, Part) && (!Any || Name < Found)) {
      Found = Name;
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

int DosOpen(const std::string& Name, DosAccess Access, int& Handle) {
  Handle = -1;
  std::string Path;
  struct stat St;
  bool Exists;
  if (int Code = Locate(Name, Path, St, Exists); Code != DosOk) return Code;
  if (!Exists) return DosFileNotFound;
  // A pipe would block the open until a writer came; DOS files never wait.
  if (S_ISDIR(St.st_mode) || S_ISFIFO(St.st_mode) || S_ISSOCK(St.st_mode)) return DosAccessDenied;
  if (Access != DosAccess::Read && (St.st_mode & AnyWriteBit) == 0) return DosAccessDenied;
  const int Flags = Access == DosAccess::Read ? O_RDONLY : Access == DosAccess::Write ? O_WRONLY : O_RDWR;
  const int Fd = open(Path.c_str(), Flags | O_CLOEXEC | O_NOCTTY);
  if (Fd < 0) return ErrnoToDos(errno, DosAccessDenied);
  Handle = Fd;
  return DosOk;
}

int DosCreate(const std::string& Name, int& Handle) {
  Handle = -1;
  std::string Path;
  struct stat St;
  bool Exists;
  if (int Code = Locate(Name, Path, St, Exists); Code != DosOk) return Code;
  if (Exists && (S_ISDIR(St.st_mode) || (St.st_mode & AnyWriteBit) == 0)) return DosAccessDenied;
  if (!Exists && !Name.empty() && (Name.back() == '\\' || Name.back() == '/')) return DosPathNotFound;
  const int Fd = open(Path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (Fd < 0) return ErrnoToDos(errno, DosAccessDenied);
  Handle = Fd;
  return DosOk;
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

int DosLockExclusive(const std::string& Name, int& Handle) {
  Handle = -1;
  std::string Path;
  if (Name.empty()) return DosFileNotFound;
  if (int Code = DosResolveName(Name, Path); Code != DosOk) return Code;
  int Fd = open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  // A lock file someone made read-only still locks.
  if (Fd < 0 && errno == EACCES) Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (Fd < 0) return ErrnoToDos(errno, DosAccessDenied);
  while (flock(Fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int Code = ErrnoToDos(errno, DosAccessDenied);
    close(Fd);
    return Code;
  }
  Handle = Fd;
  return DosOk;
}

int DosUnlock(int Handle) {
  if (Handle < 0) return DosInvalidHandle;
  flock(Handle, LOCK_UN);
  return DosClose(Handle);
}
