#include "orvane/run.hpp"

int main() { return orvane::run(); }
