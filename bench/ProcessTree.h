// A program that runs in several processes (a locker's core and its
// window): pid and every process below it, for the tools that measure it.
#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

inline std::vector<pid_t> processTree(pid_t pid) {
    std::vector<pid_t> all{pid};
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string p = std::to_string(all[i]);
        FILE* f = std::fopen(("/proc/" + p + "/task/" + p + "/children").c_str(), "r");
        if (!f) continue;
        int child;
        while (std::fscanf(f, "%d", &child) == 1) all.push_back(child);
        std::fclose(f);
    }
    return all;
}
