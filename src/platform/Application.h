#pragma once
// The module's Qt application object. A host that is itself a Qt program
// keeps its own; otherwise one is made on first use, on the calling thread
// (which becomes the windows' thread), and kept for the library's life.
// Every window needs it to exist before it is constructed.

class QCoreApplication;

// Also makes message boxes real Qt boxes, the first time it runs.
QCoreApplication* EnsureApplication();
