// Starts a product's control program from its installation folder.
#pragma once

// product: 0 the sibling product, 1 Orva (the product table of
// HostPluginConfig.h). Nothing happens, and nothing is shown, when the
// product's InstallPath is missing, not a full path, or holds no program.
void LaunchControlProgram(int product);
