/*
 * Expands to default symbol visibility under VARTU_RUNTIME_BUILD, otherwise to nothing.
 */
#pragma once
#if defined(VARTU_RUNTIME_BUILD)
#define VARTU_RUNTIME_API __attribute__((visibility("default")))
#else
#define VARTU_RUNTIME_API
#endif
