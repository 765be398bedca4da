/* sdl_decode FILE N: decodes FILE N times with SDL2_image (IMG_Load_RW, which opens,
 * reads and builds the surface) and prints the medians as "wall X cpu Y"
 * (milliseconds): wall-clock time and the process's CPU time. */
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double ms_of(clockid_t clock)
{
    struct timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int by_value(const void *a, const void *b)
{
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv)
{
    if (argc != 3 || atoi(argv[2]) < 1) {
        fputs("usage: sdl_decode FILE N\n", stderr);
        return 2;
    }
    const int n = atoi(argv[2]);
    double *wall = malloc(sizeof(double) * (size_t)n);
    double *cpu = malloc(sizeof(double) * (size_t)n);
    if (!wall || !cpu)
        return 1;
    for (int i = 0; i < n; ++i) {
        const double wall_start = ms_of(CLOCK_MONOTONIC);
        const double cpu_start = ms_of(CLOCK_PROCESS_CPUTIME_ID);
        SDL_Surface *surface = IMG_Load_RW(SDL_RWFromFile(argv[1], "rb"), 1);
        cpu[i] = ms_of(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;
        wall[i] = ms_of(CLOCK_MONOTONIC) - wall_start;
        if (!surface) {
            printf("error: %s\n", IMG_GetError());
            return 1;
        }
        SDL_FreeSurface(surface);
    }
    qsort(wall, (size_t)n, sizeof(double), by_value);
    qsort(cpu, (size_t)n, sizeof(double), by_value);
    printf("wall %.3f cpu %.3f\n", wall[n / 2], cpu[n / 2]);
    free(wall);
    free(cpu);
    return 0;
}
