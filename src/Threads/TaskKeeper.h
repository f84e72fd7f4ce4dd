#pragma once

class QThread;

// Background tasks outlive the windows that start them: a kept task is deleted once its run has ended, whoever
// started it and whatever happened to that window meanwhile. Called on the window thread, normally right before
// start(); the task loses its parent, so closing the window that made it does not end it early.
void keep_until_finished(QThread* task);

// On the window thread: waits up to timeout_ms for every kept task to end; false when some are still running (at
// program end the caller then leaves without destroying them).
bool wait_for_kept_tasks(int timeout_ms);
