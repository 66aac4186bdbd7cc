// Compiled only to make the precompiled header of the tests (common.h) once.
