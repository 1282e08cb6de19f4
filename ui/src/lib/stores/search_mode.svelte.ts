// Whether full-text search looks for the query as written or for all of its words; kept across runs.
import { readKey, writeKey } from '../util/storage';

const ALL_WORDS_KEY = 'ossel-search-all-words';

export const searchMode = $state({ allWords: readKey(ALL_WORDS_KEY, null) === '1' });

export function setAllWords(on: boolean): void {
  searchMode.allWords = on;
  writeKey(ALL_WORDS_KEY, on ? '1' : '0');
}
