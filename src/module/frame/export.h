/*
 * Exports a function from the library under its plain C name.
 */
#pragma once
#define VARTU_EXPORT extern "C" __attribute__((visibility("default")))
