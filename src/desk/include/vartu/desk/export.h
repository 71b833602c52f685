/*
 * Gives marked symbols default visibility when VARTU_DESK_BUILD is defined, otherwise nothing.
 */
#pragma once
#if defined(VARTU_DESK_BUILD)
#define VARTU_DESK_API __attribute__((visibility("default")))
#else
#define VARTU_DESK_API
#endif
