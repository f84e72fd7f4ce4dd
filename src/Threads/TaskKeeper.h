#pragma once

class QThread;

// Background tasks outlive the windows that start them: a kept task is deleted once its run has ended, whoever
// started it and whatever happened to that window meanwhile.
void keep_until_finished(QThread* task);

// Waits up to timeout_ms for every kept task to end; false when some are still running (at program end the caller
// then leaves without destroying them).
bool wait_for_kept_tasks(int timeout_ms);
