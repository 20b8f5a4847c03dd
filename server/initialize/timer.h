#pragma once

namespace initialize {

// Schedules the start-up jobs when timer.start is set, each on its own registration thread: one clean-up job (task
// "ClearDB") for every timer.detail entry, and one metering job (task "AWS GetUserConsumptionToWas") whatever the
// entries, all on timer.spec. Called once, after the primary database was opened; returns without waiting for the
// registrations.
void Timer();

}  // namespace initialize
