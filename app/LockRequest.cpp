#include "app/LockRequest.h"

#include <cstdio>

int RequestLockFromRunningInstance() {
    std::fprintf(stderr, "brask: --lock is not available yet\n");
    return 2;
}
