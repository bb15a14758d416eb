// UD_OLBEK: remaining-useful-life estimation for up to 24 monitored units.
#include <cstdio>

#include "driver/driver.h"

int main(int argc, char** argv) { return olbek::driver::Main(argc, argv, stdout, stderr); }
