// Reading a "%d" out of outside text (VirtualBox's, the guest's) without
// sscanf or atoi, whose result for a number too large for an int is
// undefined. Pure, safe on any thread.
#pragma once

// Reads one decimal number at p as "%d" does (leading white space, an
// optional sign, digits) and moves p past it. A value beyond the range of
// an int is held at INT_MAX or INT_MIN. False, p and value untouched, when no
// digit follows.
bool scan_decimal_int(const char*& p, int& value);
