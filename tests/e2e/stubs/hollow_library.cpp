// A shared library with none of the functions the program looks for, standing in for a
// libcurl or libidn2 that cannot serve.
extern "C" int ostrel_hollow_library() { return 0; }
