// Whether full-text search looks for the query as written or for all of its words; kept across runs.
import { readKey, writeKey } from '../util/storage';

const ALL_WORDS_KEY = 'ossel-search-all-words';

export class SearchMode {
  allWords = $state(readKey(ALL_WORDS_KEY, null) === '1');

  setAllWords(on: boolean): void {
    this.allWords = on;
    writeKey(ALL_WORDS_KEY, on ? '1' : '0');
  }
}

/** The page's one search mode. */
export const searchMode = new SearchMode();
