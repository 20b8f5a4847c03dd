#pragma once
// The seed data of a new primary database: one initializer per table group.

namespace source {

// Registers the nine seed initializers with the initialisation registry, each with its order number. Called once
// at process start, before the configuration is read.
void RegisterSeedInitializers();

}  // namespace source
