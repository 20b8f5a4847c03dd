#pragma once

namespace initialize {

// Schedules the start-up jobs when timer.start is set: for every timer.detail entry, on its own registration thread,
// one clean-up job (task "ClearDB") and one metering job (task "AWS GetUserConsumptionToWas"), both on timer.spec.
// Called once, after the primary database was opened; returns without waiting for the registrations.
void Timer();

}  // namespace initialize
