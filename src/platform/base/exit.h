#pragma once
// Ending the program: every "stop now" path (error reports, carrier lost,
// time up) throws this and only main() catches it, so destructors run and
// the serial port is released with DTR left raised.
namespace leaf {

struct ProgramExit {
  int Code;
};

}  // namespace leaf
