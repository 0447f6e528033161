// usrexp: writes the user database as "userlist.csv".
#include "exporter/export_run.h"

int main() { RunExporter(); }
