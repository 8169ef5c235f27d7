#include "door/startup/DoorInfo.h"

DoorInfoRecord DoorInfo = {};

void DeriveFirstName() {
  std::string_view Name = DoorInfo.UserName.View();
  std::size_t Blank = Name.find(' ');
  DoorInfo.FirstName = Blank == std::string_view::npos ? Name : Name.substr(0, Blank);
}
