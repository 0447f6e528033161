// uprank: recomputes every user's flag word into a copy of the user file.
#include "updater/update_run.h"

int main() { RunUpdater(); }
