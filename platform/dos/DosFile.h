// SPDX-License-Identifier: MIT
// DOS file services on Linux. Names follow DOS rules: the backslash separates
// directories as the slash does, and each name part matches without regard to case
// ("door.sys" finds DOOR.SYS). Where entries differ only in case, the newest of them is
// the one a name designates, whatever case it is given in (the same modification time:
// the first in byte order). A file without any write permission bit carries the
// read-only attribute: opening it for writing is refused with 5, also for root.
// Only regular files are opened: a directory, device, pipe or socket is refused with 5.
// Every call returns a DOS error code, 0 on success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int DosOk = 0;
inline constexpr int DosFileNotFound = 2;
inline constexpr int DosPathNotFound = 3;
inline constexpr int DosTooManyOpenFiles = 4;
inline constexpr int DosAccessDenied = 5;
inline constexpr int DosInvalidHandle = 6;
inline constexpr int DosLockViolation = 33;  // another program holds the lock
inline constexpr int DosFileExists = 80;
inline constexpr int DosReadFault = 100;   // read error
inline constexpr int DosWriteFault = 101;  // write error or disk full
inline constexpr int DosInvalidNumber = 106;

enum class DosAccess { Read, Write, ReadWrite };

// The Linux path a DOS name designates: an existing entry of any case is found; a
// missing last part keeps the case given. DosPathNotFound when a directory is missing.
int DosResolveName(const std::string& Name, std::string& LinuxPath);
// The same path made absolute, for messages: the file as the door looked for it.
std::string DosFullPath(const std::string& Name);

int DosOpen(const std::string& Name, DosAccess Access, int& Handle);
// Creates the file (0644 less the umask), or truncates it when it exists; open for
// reading and writing.
int DosCreate(const std::string& Name, int& Handle);
// Got below Count means the end of the file was reached; that is not an error.
int DosRead(int Handle, void* Buffer, std::size_t Count, std::size_t& Got);
// Writing fewer bytes than asked (a full disk) is DosWriteFault.
int DosWrite(int Handle, const void* Buffer, std::size_t Count);
int DosSeek(int Handle, uint32_t Offset);
int DosFileSize(int Handle, uint32_t& Size);
// Commits the file's data to the disk.
int DosCommit(int Handle);
int DosClose(int Handle);
// An existing To is replaced in one step (so a save through a temporary file never
// leaves the file missing), unless it is read-only or a directory: then 5.
int DosRename(const std::string& From, const std::string& To);
int DosDelete(const std::string& Name);
// The names in directory Name (without "." and ".."), in no particular order;
// DosPathNotFound when Name is no directory.
int DosListDirectory(const std::string& Name, std::vector<std::string>& Names);

// Replacing a file as a whole, so that it is always either the old or the new file:
// the new contents go to a new file of this process's own beside the file, which takes
// the old file's mode, group and (where this process may give it) owner, or 0644 less
// the umask for a file that did not exist, and is renamed over it once on the disk.
// A symbolic link named Name is followed to the file it leads to, and stays; only a
// link of this process's user or of the directory's owner (or in a directory no one
// else may write) is followed, at every step of a chain. A link to a file that does
// not exist yet makes that file, where its directory exists (else 3). A read-only file
// is refused with 5. Where the directory refuses the new file but the old one may be
// written, the contents go into it in place. Leftovers of a replacement killed
// half-way are removed at the start, so the caller holds DosTryLockBeside(Name)
// exclusively from start to finish.
struct DosReplacement {
  int Handle = -1;  // the new contents are written here with DosWrite
  bool InPlace = false;
  bool Existed = false;
  std::string Target;  // the Linux path of the file replaced
  std::string Temp;    // the new file, while it is not yet renamed
  // The old file's permissions and owners, as the file system numbers them.
  uint32_t Mode = 0;
  uint32_t Owner = 0;
  uint32_t Group = 0;
};
// Target gets the file's Linux path also when the start fails, as far as it is known.
int DosReplaceStart(const std::string& Name, DosReplacement& Replacement);
// Commits and renames; on failure the new file is gone and the old one as it was
// (in place: as far as it was written).
int DosReplaceFinish(DosReplacement& Replacement);
// Drops the new file; the old one stays.
void DosReplaceCancel(DosReplacement& Replacement);
// The whole replacement: Name becomes Bytes, or stays as it was. Target, when given,
// gets the Linux path of the file replaced (or tried), for messages.
int DosReplaceWith(const std::string& Name, const std::string& Bytes, std::string* Target = nullptr);

// The lock of a file that is replaced as a whole, honoured by every process that takes
// it the same way, on this machine and, where the file system carries byte-range locks
// (NFS, SMB), on the others: a POSIX byte-range lock of an open file description on the
// regular file LockName in the directory of the file Name designates (of the file its
// link leads to, so that nodes reaching one file through links of their own share it).
// A writer makes the lock file when it is missing, never through a link, with the mode
// and group of the file beside it; a reader makes nothing. Without a lock file (a reader
// before any writer, or a directory that takes no new file, where the file is written
// in place and so stays the same file) the file itself is locked; a reader of a file
// not made yet gets 0 and Handle -1.
// Exclusive for a replacement, shared for a reader. Never waits: DosLockViolation while
// another holds it against this one. LockPath gets the Linux path locked (or tried).
int DosTryLockBeside(const std::string& Name, const std::string& LockName, bool Exclusive, int& Handle,
                     std::string& LockPath);
int DosUnlock(int Handle);

// Creates Name only when nothing of that name is there (80 otherwise): a flag that two
// programs never both take. Open for writing.
int DosCreateNew(const std::string& Name, int& Handle);
// The names of the regular files in the directory Dir, in byte order.
int DosListFiles(const std::string& Dir, std::vector<std::string>& Names);
// Makes the directory Name; one that is there already is no error.
int DosMakeDirectory(const std::string& Name);
// The Linux path of Sibling in the directory of the file Name designates (a link
// followed as DosReplaceStart follows it): the files that belong beside it.
int DosSiblingPath(const std::string& Name, const std::string& Sibling, std::string& LinuxPath);
// The sysop's words for a DOS code, for the messages of the command-line tools.
std::string DosErrorText(int Code);
