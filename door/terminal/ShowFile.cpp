#include "door/terminal/ShowFile.h"

#include "door/TextFile.h"
#include "door/terminal/Input.h"
#include "door/terminal/Output.h"
#include "platform/dos/Console.h"
#include "platform/dos/DosFile.h"
#include "platform/dos/Process.h"

namespace {
constexpr int16_t LinesPerPage = 24;
constexpr const char* Prompt = "<S>top, <N>onstop, <ENTER> to continue";
constexpr int PromptLength = 38;

enum class Answer { Stop, NonStop, Continue };

// A failed read or close of a file that did open ends the program.
void CheckRead(TextFile& File) {
  if (const int Code = TextError(File); Code != 0) {
    TextClose(File);
    FatalIoError(Code, DosFullPath(File.Name));
  }
}

void CloseChecked(TextFile& File) {
  if (const int Code = TextClose(File); Code != 0) FatalIoError(Code, DosFullPath(File.Name));
}

Answer AskToGoOn() {
  const int16_t Fore = DoorForeColor();
  const int16_t Back = DoorBackColor();
  DoorSetColor(15, 0);
  DoorPrint(Prompt);
  DoorSetColor(Fore, Back);

  Answer Result;
  for (;;) {
    uint8_t Key = DoorGetKey();
    if (Key >= 'a' && Key <= 'z') Key = static_cast<uint8_t>(Key - 'a' + 'A');
    if (Key == 'S') return Answer::Stop;
    if (Key == 'N') {
      Result = Answer::NonStop;
      break;
    }
    if (Key == '\r') {
      Result = Answer::Continue;
      break;
    }
  }
  // One erasing triple per prompt character leaves the cursor where the prompt began.
  for (int I = 0; I < PromptLength; ++I) DoorPrint("\b \b");
  return Result;
}
}  // namespace

void DoorShowFile(const Str255& FileName, bool Paging) {
  TextFile File;
  if (TextOpen(File, FileName.Str()) != 0) return;

  int16_t Lines = 0;
  bool NonStop = false;
  // The end is tested after each line, so even an empty file shows one line end.
  do {
    const Str255 Line = TextReadLine(File);
    CheckRead(File);
    DoorPrintLn(Line);
    ++Lines;
    if (Paging && Lines == LinesPerPage && !NonStop) {
      Lines = 0;
      const Answer A = AskToGoOn();
      if (A == Answer::Stop) {
        CloseChecked(File);
        return;
      }
      if (A == Answer::NonStop) NonStop = true;
    }
    const bool AtEnd = TextEof(File);
    CheckRead(File);
    if (AtEnd) break;
  } while (true);
  CloseChecked(File);
}
