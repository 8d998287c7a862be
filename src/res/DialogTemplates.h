#pragma once
// The module's dialog templates, found by their IDs (res/ResourceIds.h).

#include "res/DialogTemplate.h"

#include <span>

// Nullptr when the module has no template with this ID.
const DialogTemplate* FindDialogTemplate(int id);

// Every template of the module, in ID order.
std::span<const DialogTemplate* const> AllDialogTemplates();
