// What every program a test or bench reads through a file does first: its
// output is written as it is printed, and an unhandled exception names itself
// on stderr before the process ends with the exception's code. The bench's
// programs write into a file (tools/wine-run), where stdio would otherwise
// hold whole blocks back and lose them when the process dies.
#pragma once

void ReportFaults();
