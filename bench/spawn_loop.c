/* One process a picture, launched as a script launches them: each command
 * started by posix_spawn (as Python's subprocess.run does, and as a C
 * program would), waited for, the next one started. No shell forks a copy
 * of itself for each, so nothing of a shell's teardown falls on the
 * programs measured.
 *
 *   spawn_loop ROUNDS NAME=LIST [NAME=LIST...]
 *
 * Each LIST is a file of commands, one a line, the program and its
 * arguments separated by tabs (no quoting, no shell); a last field
 * ">PATH" sends the command's standard output to PATH (made afresh); a
 * line whose first field starts with "!" is run (without the "!") but not
 * timed (to put a writer's inputs in place before its round). A round runs every list once, in the order given, so that a shared
 * machine's load falls on all alike; ROUNDS rounds are run.
 *
 * Printed: for each round and list, the wall time of the whole list and the
 * CPU time (user + system) of its processes, from getrusage(RUSAGE_CHILDREN)
 * before and after it; then for each list the medians over the rounds, and
 * the median of its per-round ratio to the first list (by CPU and by wall).
 * A command that fails (cannot start, exits non-zero or by a signal) stops
 * the run with status 1.
 *
 * Built as a plain C program with the benchmarks (bench/CMakeLists.txt).
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

struct command {
	char **argv;
	const char *out; /* standard output to this file, or NULL */
	int untimed;
};

struct list {
	const char *name;
	struct command *commands;
	size_t count;
	double *wall, *cpu; /* ms, one a round */
};

static double now_ms(void)
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static double children_cpu_ms(void)
{
	struct rusage r;
	getrusage(RUSAGE_CHILDREN, &r);
	return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

static void *need(void *p)
{
	if (!p) {
		fputs("spawn_loop: out of memory\n", stderr);
		exit(1);
	}
	return p;
}

/* The commands of one file: its lines, each cut at its tabs. */
static void read_list(struct list *list, const char *path)
{
	FILE *f = fopen(path, "r");
	if (!f) {
		perror(path);
		exit(1);
	}
	char *line = NULL;
	size_t room = 0;
	ssize_t length;
	while ((length = getline(&line, &room, f)) > 0) {
		if (line[length - 1] == '\n')
			line[--length] = '\0';
		if (length == 0)
			continue;
		list->commands = need(realloc(list->commands, (list->count + 1) * sizeof *list->commands));
		struct command *c = &list->commands[list->count++];
		size_t fields = 1;
		for (char *p = line; *p; ++p)
			fields += *p == '\t';
		c->argv = need(calloc(fields + 1, sizeof *c->argv));
		c->out = NULL;
		c->untimed = line[0] == '!';
		size_t n = 0;
		for (char *field = strtok(line, "\t"); field; field = strtok(NULL, "\t")) {
			if (field[0] == '>')
				c->out = need(strdup(field + 1));
			else {
				const char *arg = n == 0 && c->untimed ? field + 1 : field;
				c->argv[n++] = need(strdup(arg));
			}
		}
		if (n == 0) {
			fprintf(stderr, "spawn_loop: %s: a line with no program\n", path);
			exit(1);
		}
	}
	free(line);
	fclose(f);
}

static void run(const struct command *c)
{
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	if (c->out)
		posix_spawn_file_actions_addopen(&actions, 1, c->out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
	pid_t pid;
	int error = posix_spawn(&pid, c->argv[0], &actions, NULL, c->argv, environ);
	posix_spawn_file_actions_destroy(&actions);
	int status = 0;
	if (error != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		fprintf(stderr, "spawn_loop: %s failed (%s)\n", c->argv[0],
			error != 0 ? strerror(error) : "exit status or signal");
		exit(1);
	}
}

static int by_value(const void *a, const void *b)
{
	double x = *(const double *)a, y = *(const double *)b;
	return (x > y) - (x < y);
}

static double median(const double *values, size_t n)
{
	double *v = need(malloc(n * sizeof *v));
	memcpy(v, values, n * sizeof *v);
	qsort(v, n, sizeof *v, by_value);
	double m = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
	free(v);
	return m;
}

int main(int argc, char **argv)
{
	if (argc < 3 || atoi(argv[1]) < 1) {
		fputs("usage: spawn_loop ROUNDS NAME=LIST [NAME=LIST...]\n", stderr);
		return 2;
	}
	const size_t rounds = (size_t)atoi(argv[1]);
	const size_t lists = (size_t)argc - 2;
	struct list *l = need(calloc(lists, sizeof *l));
	for (size_t i = 0; i < lists; ++i) {
		char *arg = argv[i + 2], *eq = strrchr(arg, '=');
		if (!eq) {
			fprintf(stderr, "spawn_loop: %s: not NAME=LIST\n", arg);
			return 2;
		}
		*eq = '\0';
		l[i].name = arg;
		read_list(&l[i], eq + 1);
		l[i].wall = need(calloc(rounds, sizeof(double)));
		l[i].cpu = need(calloc(rounds, sizeof(double)));
	}
	for (size_t r = 0; r < rounds; ++r) {
		for (size_t i = 0; i < lists; ++i) {
			const double cpu0 = children_cpu_ms(), wall0 = now_ms();
			double untimed_cpu = 0, untimed_wall = 0;
			for (size_t k = 0; k < l[i].count; ++k) {
				const struct command *c = &l[i].commands[k];
				const double c0 = c->untimed ? children_cpu_ms() : 0, w0 = c->untimed ? now_ms() : 0;
				run(c);
				if (c->untimed) {
					untimed_wall += now_ms() - w0;
					untimed_cpu += children_cpu_ms() - c0;
				}
			}
			l[i].wall[r] = now_ms() - wall0 - untimed_wall;
			l[i].cpu[r] = children_cpu_ms() - cpu0 - untimed_cpu;
			printf("round %zu %-40s wall %8.1f ms  CPU %8.1f ms\n", r + 1, l[i].name, l[i].wall[r], l[i].cpu[r]);
		}
	}
	printf("\nmedians of %zu rounds (ratio: the first list's time over this one's, median of the rounds' ratios)\n",
	       rounds);
	printf("| %-40s | %9s | %9s | %9s | %9s | %s |\n", "list", "processes", "wall ms", "CPU ms", "CPU ratio",
	       "wall ratio");
	printf("|---|---:|---:|---:|---:|---:|\n");
	double *ratio = need(malloc(rounds * sizeof *ratio));
	for (size_t i = 0; i < lists; ++i) {
		for (size_t r = 0; r < rounds; ++r)
			ratio[r] = l[0].cpu[r] / l[i].cpu[r];
		const double cpu_ratio = median(ratio, rounds);
		for (size_t r = 0; r < rounds; ++r)
			ratio[r] = l[0].wall[r] / l[i].wall[r];
		size_t timed = 0;
		for (size_t k = 0; k < l[i].count; ++k)
			timed += !l[i].commands[k].untimed;
		printf("| %-40s | %9zu | %9.1f | %9.1f | %9.3f | %9.3f |\n", l[i].name, timed,
		       median(l[i].wall, rounds), median(l[i].cpu, rounds), cpu_ratio, median(ratio, rounds));
	}
	free(ratio);
	return 0;
}
