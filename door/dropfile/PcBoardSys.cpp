#include <cstdint>
#include <string_view>

#include "door/dropfile/DropFile.h"
#include "door/dropfile/DropReader.h"
#include "door/startup/DoorInfo.h"
#include "platform/dos/DosFile.h"

namespace {
constexpr std::size_t PcBoardRecordBytes = 128;
constexpr std::size_t UsersRecordBytes = 400;

// PCBOARD.SYS record, 0-based offsets; integers are little-endian.
constexpr std::size_t PcbErrorCorrecting = 10;
constexpr std::size_t PcbAnsi = 11;
constexpr std::size_t PcbRate = 18, PcbRateBytes = 5;
constexpr std::size_t PcbUserRecord = 23;
constexpr std::size_t PcbName = 84, PcbNameBytes = 25;
constexpr std::size_t PcbMinutes = 109;
constexpr std::size_t PcbNode = 111;
constexpr std::size_t PcbPort = 125;
// USERS record.
constexpr std::size_t UsrLocation = 25, UsrLocationBytes = 24;
constexpr std::size_t UsrPhone = 61, UsrPhoneBytes = 13;
constexpr std::size_t UsrSecurity = 107;

int16_t Word(const uint8_t* Bytes, std::size_t At) {
  return static_cast<int16_t>(static_cast<uint16_t>(Bytes[At] | (Bytes[At + 1] << 8)));
}

// A blank-padded text field, copied whatever its bytes are, then trimmed.
Str255 Field(const uint8_t* Bytes, std::size_t At, std::size_t Width) {
  Str255 Text = std::string_view(reinterpret_cast<const char*>(Bytes + At), Width);
  TrimBlanks(Text);
  return Text;
}

// Opens Name for reading and writing, moves to Offset and reads one whole record.
enum class RecordResult { Ok, OpenFailed, ReadFailed };
RecordResult ReadRecord(const Str255& Name, int64_t Offset, uint8_t* Record, std::size_t Bytes) {
  int Handle = -1;
  if (DosOpen(Name.Str(), DosAccess::ReadWrite, Handle) != DosOk) return RecordResult::OpenFailed;
  bool Ok = Offset >= 0 && Offset <= UINT32_MAX && DosSeek(Handle, static_cast<uint32_t>(Offset)) == DosOk;
  std::size_t Got = 0;
  if (Ok) Ok = DosRead(Handle, Record, Bytes, Got) == DosOk && Got == Bytes;
  if (DosClose(Handle) != DosOk) Ok = false;
  return Ok ? RecordResult::Ok : RecordResult::ReadFailed;
}
}  // namespace

void ReadPcBoardSys() {
  const Str255 PcBoardName = DoorInfo.DropFilePath + "pcboard.sys";
  if (!FileExists(PcBoardName)) DropFail(MissingPrefix, "PCBOARD.SYS not found!", "pcboard.sys");
  if (!FileExists(DoorInfo.DropFilePath + "USERS")) DropFail(MissingPrefix, "USERS not found!", "USERS");

  uint8_t Pcb[PcBoardRecordBytes];
  switch (ReadRecord(PcBoardName, 0, Pcb, sizeof Pcb)) {
    case RecordResult::OpenFailed: DropFail(OpenFailPrefix, "PCBOARD.SYS!", "pcboard.sys");
    case RecordResult::ReadFailed: DropFail(ReadFailPrefix, "PCBOARD.SYS!", "pcboard.sys");
    case RecordResult::Ok: break;
  }

  // Record numbers count from 1, so 0 and negative numbers point before the file and
  // fail like a number past its end.
  const int32_t RecordNumber = Word(Pcb, PcbUserRecord);
  const int64_t Offset = static_cast<int64_t>(RecordNumber - 1) * static_cast<int64_t>(UsersRecordBytes);
  uint8_t Usr[UsersRecordBytes];
  switch (ReadRecord(DoorInfo.DropFilePath + "users", Offset, Usr, sizeof Usr)) {
    case RecordResult::OpenFailed: DropFail(OpenFailPrefix, "USERS!", "users");
    case RecordResult::ReadFailed: DropFail(ReadFailPrefix, "USERS!", "users");
    case RecordResult::Ok: break;
  }

  DoorInfo.ComPort = static_cast<int16_t>(Pcb[PcbPort] - '0');
  DoorInfo.ErrorCorrecting = Pcb[PcbErrorCorrecting] == '1' ? 1 : 0;
  DoorInfo.NodeNumber = Pcb[PcbNode];
  // The rate by the number rule: anything but a whole number is local mode, not an error.
  int32_t Rate = 0;
  DoorInfo.BaudRate = ParseInteger(Field(Pcb, PcbRate, PcbRateBytes).View(), Rate) ? Rate : 0;
  DoorInfo.UserName = Field(Pcb, PcbName, PcbNameBytes);
  DoorInfo.UserAlias = DoorInfo.UserName;
  DoorInfo.UserLocation = Field(Usr, UsrLocation, UsrLocationBytes);
  DoorInfo.AnsiEnabled = Pcb[PcbAnsi] == 'Y' ? 1 : 0;
  DoorInfo.SecurityLevel = Usr[UsrSecurity];
  DoorInfo.MinutesAllowed = Word(Pcb, PcbMinutes);
  DoorInfo.UserPhone = Field(Usr, UsrPhone, UsrPhoneBytes);
}
