/* The floor of one process a picture: a program that does nothing, linked
 * as dorvask is (a static position-independent executable where the C
 * library has the archives for it), so that what its start and exit cost is
 * the same part of every run timed beside it (bench/png_corpus.sh). */
int main(void)
{
	return 0;
}
