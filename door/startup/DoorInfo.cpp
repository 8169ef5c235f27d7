#include "door/startup/DoorInfo.h"

DoorInfoRecord DoorInfo = {};

namespace {
uint64_t StampsGiven = 0;  // the door information record lives in the main flow alone
}  // namespace

void StampedText::Renew() { StampValue = ++StampsGiven; }

void DeriveFirstName() {
  std::string_view Name = DoorInfo.UserName.View();
  std::size_t Blank = Name.find(' ');
  DoorInfo.FirstName = Blank == std::string_view::npos ? Name : Name.substr(0, Blank);
}
