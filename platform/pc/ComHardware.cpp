#include "platform/pc/ComHardware.h"

#include <bit>

#include "platform/pc/Cpu.h"
#include "platform/pc/IoPorts.h"
#include "platform/pc/Pic8259.h"
#include "platform/pc/Service.h"
#include "platform/pc/Uart16550.h"

namespace {
constexpr int PortCount = 4;
constexpr uint16_t PortBases[PortCount] = {Com1Base, Com2Base, Com3Base, Com4Base};

struct {
  bool Installed = false;
  Uart16550 Uart[PortCount] = {};
  int Irq[PortCount] = {ComStandardIrqs[0], ComStandardIrqs[1], ComStandardIrqs[2], ComStandardIrqs[3]};
  uint16_t DrivenLines = 0;  // IRQ lines any port is or was wired to
  uint8_t PortsOnIrq[16] = {};  // bit P: COM P+1 is wired to the line
  // COM P+1's wire: the input of its IRQ line, and the ports wired to that line.
  PicIrqLineInput IrqInput[PortCount] = {};
  uint8_t SharingIrq[PortCount] = {};
  uint8_t Raised = 0;           // bit P: COM P+1 drives its interrupt output
  bool InputAnnounced = false;  // a line announced input since the last service pass
  uint8_t PollPorts = 0;        // bit P: COM P+1 may need a poll (see UartNeedsPoll)
  uint8_t OpenPorts = 0;        // bit P: COM P+1's line is open (SetCallerLineOpen)
  uint8_t FlushPorts = 0;       // bit P: COM P+1's line is open and has a flush
} Com = {};

uint8_t PortBit(const Uart16550& U) { return static_cast<uint8_t>(1u << (&U - Com.Uart)); }

void WantPoll(Uart16550& U) {
  Com.PollPorts |= PortBit(U);
  ServiceDue();
}

// Several UARTs may share an IRQ line (COM1 and COM3 on 4): the line is high while
// any port wired to it drives its output.
void UpdateIrqLine(int Irq) { PicSetIrqLine(Irq, (Com.Raised & Com.PortsOnIrq[Irq]) != 0); }

void UpdateIrqLines() {
  for (uint8_t& Ports : Com.PortsOnIrq) Ports = 0;
  Com.Raised = 0;
  for (int P = 0; P < PortCount; ++P) {
    Com.DrivenLines |= static_cast<uint16_t>(1u << Com.Irq[P]);
    Com.PortsOnIrq[Com.Irq[P]] |= static_cast<uint8_t>(1u << P);
    if (Com.Uart[P].IrqOutput) Com.Raised |= static_cast<uint8_t>(1u << P);
  }
  for (int P = 0; P < PortCount; ++P) {
    Com.IrqInput[P] = PicIrqLine(Com.Irq[P]);
    Com.SharingIrq[P] = Com.PortsOnIrq[Com.Irq[P]];
  }
  for (int Irq = 0; Irq < 16; ++Irq)
    if (Com.DrivenLines & (1u << Irq)) UpdateIrqLine(Irq);
}

// COM P+1's output changed: only the line it is wired to can change with it. One
// wire per port, so the port is known without working it out from the UART.
template <int P>
void PortIrqChanged(Uart16550& U) {
  constexpr uint8_t Bit = 1u << P;
  Com.Raised = static_cast<uint8_t>(U.IrqOutput ? Com.Raised | Bit : Com.Raised & ~Bit);
  Com.IrqInput[P]((Com.Raised & Com.SharingIrq[P]) != 0);
}
constexpr void (*PortIrqWires[PortCount])(Uart16550&) = {PortIrqChanged<0>, PortIrqChanged<1>, PortIrqChanged<2>,
                                                          PortIrqChanged<3>};

// At the entry points where work is due: the lines' bytes move into the FIFOs, then
// what the controllers present is delivered (when the interrupt flag allows). A pass
// of a port with nothing to poll and of controllers presenting nothing would change
// nothing, so the work is announced wherever it arises (a line's input, a register
// access that leaves the serial side work, a change at the controllers) and only the
// ports it concerns are polled.
bool ServiceComPorts() {
  // The pass settles what the serial side announces while it runs (a request the
  // controllers present is delivered below) and at its end marks what is left, so a
  // request it has delivered costs no second pass.
  const int AnnouncedBefore = PlatformServiceGate.AfterRun;
  CallerLinesLookIfDue();
  ComHardwareHandOver();
  uint8_t Announced = 0;
  if (Com.InputAnnounced) {
    Com.InputAnnounced = false;
    // Only the open lines that have something: the announcement does not say whose it
    // is. A line that has given input is most likely the one announcing, and a poll
    // that finds nothing changes nothing, so it is polled without being asked first
    // (it has answered Receive, so it has one).
    for (uint8_t Ports = Com.OpenPorts; Ports != 0; Ports &= static_cast<uint8_t>(Ports - 1)) {
      const int P = std::countr_zero(Ports);
      Uart16550& U = Com.Uart[P];
      if (U.LineMayHaveInput) continue;
      if (U.LineHasGivenInput)
        U.LineMayHaveInput = true;
      else if (CallerLineInputPending(U.Line))
        UartLineAnnounced(U);
      else
        continue;
      Announced |= static_cast<uint8_t>(1u << P);
    }
  }
  bool Arrived = false;
  // Interrupt handlers below may mark ports again; those marks stay for the next pass.
  uint8_t Ports = Com.PollPorts | Announced;
  Com.PollPorts = 0;
  for (; Ports != 0; Ports &= static_cast<uint8_t>(Ports - 1)) {
    // A mark that no longer applies costs a poll that changes nothing.
    const int P = std::countr_zero(Ports);
    Uart16550& U = Com.Uart[P];
    // A line hands over what it holds at once, faster than any wire: the character
    // time-out that ends such a burst (four character times of silence) is over by
    // the next look, so a poll that took bytes looks again at once (UartPoll) and
    // what stays below the trigger level is presented in this pass.
    if (UartPoll(U)) Arrived = true;
    if (UartNeedsPoll(U)) Com.PollPorts |= static_cast<uint8_t>(1u << P);
  }
  DeliverInterrupts();
  PlatformServiceGate.AfterRun = AnnouncedBefore;
  if (Com.PollPorts != 0 || Com.InputAnnounced || PicInterruptPending()) ServiceDue();
  return Arrived;
}

// Before the door sleeps, collected output goes to the kernel: each port's wire to its
// line, then the collections of the lines that may hold some.
void FlushComPorts() {
  ComHardwareHandOver();
  for (uint8_t Ports = Com.FlushPorts; Ports != 0; Ports &= static_cast<uint8_t>(Ports - 1)) {
    const int P = std::countr_zero(Ports);
    // A flush may take a later port's line off its connector.
    if ((Com.FlushPorts & (1u << P)) == 0) continue;
    const CallerLine& Line = Com.Uart[P].Line;
    Line.Flush(Line.Ctx);
  }
}

bool ValidPort(int Port) { return Port >= 1 && Port <= PortCount; }
}  // namespace

void ComHardwareHandOver() {
  // A stalled line is offered its bytes again at the next pass or wait; a FIFO held
  // back behind them has its port polled already.
  for (Uart16550& U : Com.Uart)
    if (U.WireCount != 0) UartHandOver(U);
}

void CallerLineInputArrived() {
  ++CallerLineInputAnnouncements;
  Com.InputAnnounced = true;
  ServiceDue();
}

void CallerLineStatusChanged() {
  CallerLineStatusChangedBySignal();
  ServiceDue();
}

void ComHardwareInstall() {
  if (Com.Installed) return;
  Com.Installed = true;
  PicInstall();
  for (int P = 0; P < PortCount; ++P) {
    Com.Uart[P].IrqChanged = PortIrqWires[P];
    Com.Uart[P].PollWanted = WantPoll;
    // Each register on its own port, so the bus hands an access straight to it.
    for (uint16_t R = 0; R < 8; ++R) {
      const uint16_t Address = static_cast<uint16_t>(PortBases[P] + R);
      RegisterPortRange(Address, Address, UartRegisterReads[R], UartRegisterWrites[R], &Com.Uart[P]);
    }
  }
  UpdateIrqLines();
  AddServiceHook(ServiceComPorts);
  AddIdleHook(FlushComPorts);
}

void AttachCallerLine(int Port, const CallerLine& Line) {
  if (!ValidPort(Port)) return;
  ComHardwareInstall();
  UartConnect(Com.Uart[Port - 1], &Line);
  SetCallerLineOpen(Port, true);
}

void DetachCallerLine(int Port) {
  if (!ValidPort(Port)) return;
  ComHardwareInstall();
  UartConnect(Com.Uart[Port - 1], nullptr);
  const uint8_t Keep = static_cast<uint8_t>(~(1u << (Port - 1)));
  Com.OpenPorts &= Keep;
  Com.FlushPorts &= Keep;
}

void SetCallerLineOpen(int Port, bool Open) {
  if (!ValidPort(Port)) return;
  Uart16550& U = Com.Uart[Port - 1];
  if (Open && !U.LineAttached) return;
  const uint8_t Bit = static_cast<uint8_t>(1u << (Port - 1));
  Com.OpenPorts = static_cast<uint8_t>(Open ? Com.OpenPorts | Bit : Com.OpenPorts & ~Bit);
  Com.FlushPorts = static_cast<uint8_t>(Open && U.Line.Flush != nullptr ? Com.FlushPorts | Bit : Com.FlushPorts & ~Bit);
}

void SetPortIrq(int Port, int Irq) {
  if (!ValidPort(Port) || Irq < 0 || Irq > 15) return;
  ComHardwareInstall();
  Com.Irq[Port - 1] = Irq;
  UpdateIrqLines();
}

bool ReplaceCallerLine(int Port, const CallerLine& From, const CallerLine& To) {
  if (!ValidPort(Port)) return false;
  Uart16550& U = Com.Uart[Port - 1];
  if (!U.LineAttached || U.Line.Ctx != From.Ctx || U.Line.Receive != From.Receive) return false;
  U.Line = To;
  // An open port's flush is now the new way's.
  if ((Com.OpenPorts & (1u << (Port - 1))) != 0) SetCallerLineOpen(Port, true);
  return true;
}

// The UARTs as at power-on, not yet on the bus (see PortBusReset), no lines attached.
void ComHardwareReset() { Com = decltype(Com)(); }
