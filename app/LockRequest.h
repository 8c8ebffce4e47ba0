// `brask --lock`: the request to the Brask already running on this display.
#pragma once

// Asks the running instance to lock and waits until it is unlocked again.
// The exit status of the command.
int RequestLockFromRunningInstance();

// A second start: asks the running instance to bring its window forward
// (it does so only while the desktop is free), and waits for nothing.
void AskRunningInstanceToShow();
