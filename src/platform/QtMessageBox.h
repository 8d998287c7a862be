#pragma once
// The message box of the windowed module: a modal QMessageBox over the
// request's owner (a QWidget, or none).

#include "util/MessageBoxService.h"

MessageBoxResult ShowQtMessageBox(const MessageBoxRequest& request);
