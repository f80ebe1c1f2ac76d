// kelvo-dovar — the desktop app: the local service and its window.
#include "app/app.h"

int main(int argc, char** argv) { return kelvo::app::app_main(argc, argv); }
