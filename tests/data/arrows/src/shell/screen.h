#include <curses.h>
#include <iostream>
