// DOS file services on Linux. Names follow DOS rules: the backslash separates
// directories as the slash does, and each name part matches without regard to case
// ("door.sys" finds DOOR.SYS). A file without any write permission bit carries the
// read-only attribute: opening it for writing is refused with 5, also for root.
// Every call returns a DOS error code, 0 on success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int DosOk = 0;
inline constexpr int DosFileNotFound = 2;
inline constexpr int DosPathNotFound = 3;
inline constexpr int DosTooManyOpenFiles = 4;
inline constexpr int DosAccessDenied = 5;
inline constexpr int DosInvalidHandle = 6;
inline constexpr int DosReadFault = 100;   // read error
inline constexpr int DosWriteFault = 101;  // write error or disk full
inline constexpr int DosInvalidNumber = 106;

enum class DosAccess { Read, Write, ReadWrite };

// The Linux path a DOS name designates: an existing entry of any case is found; a
// missing last part keeps the case given. DosPathNotFound when a directory is missing.
int DosResolveName(const std::string& Name, std::string& LinuxPath);

// A directory, pipe or socket is refused with 5: opening one would not be a file, or would wait.
int DosOpen(const std::string& Name, DosAccess Access, int& Handle);
// Creates the file, or truncates it when it exists; open for reading and writing.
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

// An exclusive lock on a lock file (created when missing), honoured by every
// process that takes it the same way; blocks until granted.
int DosLockExclusive(const std::string& Name, int& Handle);
int DosUnlock(int Handle);
