export interface TextTable {
  [key: string]: string | TextTable;
}
export type TextGroup = TextTable;
