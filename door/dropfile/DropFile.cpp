#include "door/dropfile/DropFile.h"

#include <algorithm>
#include <string>

#include "door/dropfile/DropReader.h"
#include "door/startup/DoorInfo.h"
#include "door/startup/StartupMessage.h"
#include "platform/dos/DosFile.h"

namespace {
std::string NamedFile;
}  // namespace

void UseDropFileName(const std::string& Name) { NamedFile = Name; }

bool FileExists(const Str255& Name) {
  if (Name.Empty()) return false;
  // Opened as the BBS's record files are: for reading and writing, so a read-only
  // file counts as absent.
  int Handle = -1;
  if (DosOpen(Name.Str(), DosAccess::ReadWrite, Handle) != DosOk) return false;
  return DosClose(Handle) == DosOk;
}

void TrimBlanks(Str255& Text) {
  while (!Text.Empty() && Text[0] == ' ') Text.DropFirst();
  while (!Text.Empty() && Text[Text.Length() - 1] == ' ') Text.DropLast();
}

void DropFail(std::string_view Prefix, std::string_view Suffix, std::string_view Name) {
  // The DOS form (the directory upper-cased, a backslash, the name in capitals) names
  // another file on Linux, where case matters: the sysop is shown the one looked for.
  std::string Message(Prefix);
  Message += DosFullPath((DoorInfo.DropFilePath + std::string(Name)).Str());
  Message += Suffix.substr(std::min(Suffix.find_first_of(" !"), Suffix.size()));
  StartupFail(Message);
}

void DropOpen(TextFile& File, const DropFileNames& Names) {
  const std::string_view Tested = NamedFile.empty() ? Names.Tested : NamedFile;
  const std::string_view Opened = NamedFile.empty() ? Names.Opened : NamedFile;
  if (!FileExists(DoorInfo.DropFilePath + Tested)) DropFail(MissingPrefix, Names.MissingSuffix, Tested);
  if (TextOpen(File, (DoorInfo.DropFilePath + Opened).Str()) != DosOk)
    DropFail(OpenFailPrefix, Names.OpenFailSuffix, Opened);
}

void DropClose(TextFile& File, const DropFileNames& Names) {
  const int ReadError = TextError(File);
  const int CloseError = TextClose(File);
  if (ReadError != DosOk || CloseError != DosOk)
    DropFail(Names.ReadFailPrefix, Names.ReadFailSuffix, NamedFile.empty() ? Names.Opened : NamedFile);
}

Str255 DropText(TextFile& File) { return TextReadLine(File, 255); }

int32_t DropInteger(TextFile& File) { return TextReadInteger(File); }

int16_t DropPortDigit(TextFile& File) {
  const Str255 Line = TextReadLine(File, 255);
  if (Line.Length() < 4) return 0;
  const uint8_t Ch = Line[3];
  return Ch >= '0' && Ch <= '9' ? static_cast<int16_t>(Ch - '0') : 0;
}

bool DropFlag(TextFile& File, std::string_view Literal) { return TextReadLine(File, 255) == Literal; }

void DropSkip(TextFile& File, int Lines) {
  for (int I = 0; I < Lines; ++I) TextSkipLine(File);
}
