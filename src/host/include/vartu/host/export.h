/*
 * Gives marked declarations default symbol visibility while VARTU_HOST_BUILD is defined.
 */
#pragma once
#if defined(VARTU_HOST_BUILD)
#define VARTU_HOST_API __attribute__((visibility("default")))
#else
#define VARTU_HOST_API
#endif
