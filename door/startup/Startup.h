// SPDX-License-Identifier: MIT
// Door start-up and shutdown.
#pragma once

void DoorStartup();
void ReadDoorConfig();
// The exit handler; runs once on every end after start-up has registered it.
void DoorShutdown();
void StartupReset();
