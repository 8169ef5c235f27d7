// Placeholders until the real code lands; each aborts if reached. Delete this file
// when the functions below are implemented.
#include <cstdlib>
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "platform/DosFile.h"
#include "door/dropfile/DropFile.h"
#include "door/dropfile/TextFile.h"

int DosResolveName(const std::string& Name, std::string& LinuxPath) { std::abort(); }
int DosOpen(const std::string& Name, DosAccess Access, int& Handle) { std::abort(); }
int DosCreate(const std::string& Name, int& Handle) { std::abort(); }
int DosRead(int Handle, void* Buffer, std::size_t Count, std::size_t& Got) { std::abort(); }
int DosWrite(int Handle, const void* Buffer, std::size_t Count) { std::abort(); }
int DosSeek(int Handle, uint32_t Offset) { std::abort(); }
int DosFileSize(int Handle, uint32_t& Size) { std::abort(); }
int DosCommit(int Handle) { std::abort(); }
int DosClose(int Handle) { std::abort(); }
int DosRename(const std::string& From, const std::string& To) { std::abort(); }
int DosDelete(const std::string& Name) { std::abort(); }
int DosLockExclusive(const std::string& Name, int& Handle) { std::abort(); }
int DosUnlock(int Handle) { std::abort(); }
bool FileExists(const Str255& Name) { std::abort(); }
void TrimBlanks(Str255& Text) { std::abort(); }
void ReadDoorSys() { std::abort(); }
void ReadPcBoardSys() { std::abort(); }
void ReadSfDoorsDat() { std::abort(); }
void ReadDorInfoDef() { std::abort(); }
void ReadCallInfoBbs() { std::abort(); }
void ReadTriBbsSys() { std::abort(); }
void ReadChainTxt() { std::abort(); }
void ReadDoor32Sys() { std::abort(); }
int TextOpen(TextFile& File, const std::string& Name) { std::abort(); }
bool TextEof(TextFile& File) { std::abort(); }
Str255 TextReadLine(TextFile& File, std::size_t MaxLength) { std::abort(); }
int32_t TextReadInteger(TextFile& File) { std::abort(); }
void TextSkipLine(TextFile& File) { std::abort(); }
int TextError(const TextFile& File) { std::abort(); }
int TextClose(TextFile& File) { std::abort(); }
