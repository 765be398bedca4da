/* sdl_decode FILE N: decodes FILE N times with SDL2_image (IMG_Load_RW, which opens,
 * reads and builds the surface) and prints the median as "ms X". The time is the
 * process's CPU time, so that other work on a shared machine counts less. */
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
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
    double *ms = malloc(sizeof(double) * (size_t)n);
    if (!ms)
        return 1;
    for (int i = 0; i < n; ++i) {
        const double start = now_ms();
        SDL_Surface *surface = IMG_Load_RW(SDL_RWFromFile(argv[1], "rb"), 1);
        ms[i] = now_ms() - start;
        if (!surface) {
            printf("error: %s\n", IMG_GetError());
            free(ms);
            return 1;
        }
        SDL_FreeSurface(surface);
    }
    qsort(ms, (size_t)n, sizeof(double), by_value);
    printf("ms %.3f\n", ms[n / 2]);
    free(ms);
    return 0;
}
