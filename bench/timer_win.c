/* Times two commands under one Windows process, interleaved: each round runs
 * A then B, then B then A, RUNS times each, and the per-round ratio A/B is
 * taken; the median of those ratios cancels the machine's drift.
 * Usage: timer ROUNDS RUNS COMMAND_A COMMAND_B (each one command line). */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static double now(void) {
    static LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return (double)counter.QuadPart / (double)frequency.QuadPart;
}

/* Wine fails about one start in 2,000 with ERROR_INTERNAL_ERROR, which says
 * nothing of the command: such a start is tried again, a few times. */
static BOOL start(wchar_t* line, PROCESS_INFORMATION* process) {
    STARTUPINFOW startup = {sizeof startup};
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (CreateProcessW(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, process))
            return TRUE;
        if (GetLastError() != ERROR_INTERNAL_ERROR) break;
    }
    return FALSE;
}

/* Seconds for RUNS starts of the command line, each waited for. */
static double timeRuns(const wchar_t* command, int runs) {
    double total = 0;
    for (int i = 0; i < runs; ++i) {
        wchar_t line[4096];
        wcsncpy(line, command, 4095);
        line[4095] = 0;
        PROCESS_INFORMATION process;
        const double begun = now();
        if (!start(line, &process)) {
            fwprintf(stderr, L"cannot start %ls: error %lu\n", command, GetLastError());
            exit(1);
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        total += now() - begun;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    return total;
}

static int byValue(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) return 2;
    const int rounds = _wtoi(argv[1]), runs = _wtoi(argv[2]);
    double* ratios = calloc((size_t)rounds, sizeof *ratios);
    double sumA = 0, sumB = 0;
    timeRuns(argv[3], 3); /* warm-up */
    timeRuns(argv[4], 3);
    for (int r = 0; r < rounds; ++r) {
        const double a1 = timeRuns(argv[3], runs), b1 = timeRuns(argv[4], runs);
        const double b2 = timeRuns(argv[4], runs), a2 = timeRuns(argv[3], runs);
        ratios[r] = (a1 + a2) / (b1 + b2);
        sumA += a1 + a2;
        sumB += b1 + b2;
    }
    qsort(ratios, (size_t)rounds, sizeof *ratios, byValue);
    printf("  %8.3f ms  launcher\n", 1000 * sumA / (2.0 * rounds * runs));
    printf("  %8.3f ms  C floor\n", 1000 * sumB / (2.0 * rounds * runs));
    printf("  launcher / floor, median of %d rounds: %.3f\n", rounds, ratios[rounds / 2]);
    return 0;
}
