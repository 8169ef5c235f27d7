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
inline constexpr int DosFileExists = 80;
inline constexpr int DosReadFault = 100;   // read error
inline constexpr int DosWriteFault = 101;  // write error or disk full
inline constexpr int DosInvalidNumber = 106;

enum class DosAccess { Read, Write, ReadWrite };

// The Linux path a DOS name designates: an existing entry of any case is found; a
// missing last part keeps the case given. DosPathNotFound when a directory is missing.
int DosResolveName(const std::string& Name, std::string& LinuxPath);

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

// Replacing a file as a whole, so that it is always either the old or the new file:
// the new contents go to a new file of this process's own beside the file, which takes
// the old file's mode, group and (where this process may give it) owner, or 0644 less
// the umask for a file that did not exist, and is renamed over it once on the disk.
// A symbolic link named Name is followed to the file it leads to, and stays; only a
// link of this process's user or of the directory's owner is followed, and one that
// leads nowhere is 2. A read-only file is refused with 5. Where the directory refuses
// the new file but the old one may be written, the contents go into it in place.
// Leftovers of a replacement killed half-way are removed at the start, so the caller
// holds DosLockDirectoryOf(Name) exclusively from start to finish.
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
int DosReplaceStart(const std::string& Name, DosReplacement& Replacement);
// Commits and renames; on failure the new file is gone and the old one as it was
// (in place: as far as it was written).
int DosReplaceFinish(DosReplacement& Replacement);
// Drops the new file; the old one stays.
void DosReplaceCancel(DosReplacement& Replacement);
// The whole replacement: Name becomes Bytes, or stays as it was.
int DosReplaceWith(const std::string& Name, const std::string& Bytes);

// A lock on the directory that holds the file Name (or the file its link leads to),
// honoured by every process that takes it the same way; nothing is created for it.
// Exclusive for a replacement, shared for a reader; blocks until granted.
int DosLockDirectoryOf(const std::string& Name, bool Exclusive, int& Handle);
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
