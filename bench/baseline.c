/* The yardstick for bench/compare.sh: what converting a raw block of
 * palette indices to binary PPM costs on this machine, start-up included,
 * with no format handling at all.
 *
 *   baseline PALETTE INPUT WIDTH HEIGHT FRAMES OUTPUT [OFFSET]
 *
 * Reads 768 palette bytes, then WIDTH * HEIGHT * FRAMES index bytes from
 * INPUT at OFFSET into one buffer, and writes each frame as a PPM file,
 * numbering the files through OUTPUT's last two characters. Every pixel
 * goes through the palette into a 1 MiB buffer that is handed to write()
 * whenever it fills.
 *
 * Built as a plain C program: cc -O2 baseline.c -o baseline
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define OUT_SIZE (1 << 20)

static unsigned char out[OUT_SIZE];

static int read_all(int fd, unsigned char *to, size_t count)
{
	while (count > 0) {
		ssize_t n = read(fd, to, count);
		if (n <= 0)
			return -1;
		to += n;
		count -= (size_t)n;
	}
	return 0;
}

static int write_all(int fd, const unsigned char *from, size_t count)
{
	while (count > 0) {
		ssize_t n = write(fd, from, count);
		if (n <= 0)
			return -1;
		from += n;
		count -= (size_t)n;
	}
	return 0;
}

int main(int argc, char **argv)
{
	unsigned char palette[768];
	unsigned char *block;
	long width, height, frames, frame;
	size_t frame_size, name_len;
	int fd;

	if (argc < 7) {
		fprintf(stderr, "usage: baseline PALETTE INPUT WIDTH HEIGHT FRAMES OUTPUT [OFFSET]\n");
		return 1;
	}
	width = atol(argv[3]);
	height = atol(argv[4]);
	frames = atol(argv[5]);
	frame_size = (size_t)width * (size_t)height;
	name_len = strlen(argv[6]);

	fd = open(argv[1], O_RDONLY);
	if (fd < 0 || read_all(fd, palette, sizeof palette) != 0) {
		perror("baseline: palette");
		return 1;
	}
	close(fd);

	block = malloc(frame_size * (size_t)frames);
	fd = open(argv[2], O_RDONLY);
	if (block == NULL || fd < 0) {
		perror("baseline: input");
		return 1;
	}
	if (argc > 7)
		lseek(fd, atol(argv[7]), SEEK_SET);
	if (read_all(fd, block, frame_size * (size_t)frames) != 0) {
		perror("baseline: input");
		return 1;
	}
	close(fd);

	for (frame = 0; frame < frames; frame++) {
		const unsigned char *in = block + (size_t)frame * frame_size;
		const unsigned char *end = in + frame_size;
		size_t used;
		int ofd = open(argv[6], O_WRONLY | O_CREAT | O_TRUNC, 0666);

		if (ofd < 0) {
			perror("baseline: output");
			return 1;
		}
		used = (size_t)snprintf((char *)out, OUT_SIZE, "P6\n%ld %ld\n255\n", width, height);
		while (in < end) {
			unsigned char *o = out + used;
			unsigned char *o_end = out + OUT_SIZE - 2;

			while (in < end && o < o_end) {
				const unsigned char *p = palette + 3 * *in++;
				o[0] = p[0];
				o[1] = p[1];
				o[2] = p[2];
				o += 3;
			}
			if (write_all(ofd, out, (size_t)(o - out)) != 0) {
				perror("baseline: write");
				return 1;
			}
			used = 0;
		}
		if (used != 0 && write_all(ofd, out, used) != 0) {
			perror("baseline: write");
			return 1;
		}
		close(ofd);
		if (name_len >= 2) {
			argv[6][name_len - 2] = (char)('0' + (frame + 1) / 10);
			argv[6][name_len - 1] = (char)('0' + (frame + 1) % 10);
		}
	}
	return 0;
}
