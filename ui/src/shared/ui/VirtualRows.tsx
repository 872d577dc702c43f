import { useVirtualizer } from '@tanstack/react-virtual';
import { Fragment, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import './VirtualRows.css';

// The element a list scrolls in: the one given, else the nearest ancestor that scrolls.
function scrollingAncestor(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const y = getComputedStyle(p).overflowY;
    if (y === 'auto' || y === 'scroll') return p;
  }
  return (document.scrollingElement as HTMLElement | null) ?? document.documentElement;
}

// The list's width and its distance from the top of what it scrolls in, followed as they change.
function useListBox(ref: RefObject<HTMLElement | null>, given: HTMLElement | null | undefined) {
  const [box, setBox] = useState<{ width: number; margin: number; scrollEl: HTMLElement | null }>({
    width: 0,
    margin: 0,
    scrollEl: null,
  });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const scrollEl = given === undefined ? scrollingAncestor(el) : given;
    const measure = () => {
      const margin = scrollEl
        ? el.getBoundingClientRect().top - scrollEl.getBoundingClientRect().top + scrollEl.scrollTop
        : 0;
      setBox((b) =>
        b.width === el.clientWidth && b.margin === margin && b.scrollEl === scrollEl
          ? b
          : { width: el.clientWidth, margin, scrollEl },
      );
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [ref, given]);
  return box;
}

interface GridProps<T> {
  items: T[];
  itemKey: (item: T) => string;
  // How many items one row holds at the list's width.
  columns: (width: number) => number;
  // A row's height before it is measured.
  estimateRow: number;
  renderItem: (item: T) => ReactNode;
  // The element the list scrolls in; left out, the nearest ancestor that scrolls.
  scrollEl?: HTMLElement | null;
  className?: string;
  rowClassName?: string;
  testId?: string;
}

// Rows of items where only the rows near the visible part are in the page: a list of thousands
// costs what a screenful does.
export function VirtualGrid<T>(p: GridProps<T>) {
  const ref = useRef<HTMLDivElement>(null);
  const { width, margin, scrollEl } = useListBox(ref, p.scrollEl);
  const columns = Math.max(1, p.columns(width));
  const virtual = useVirtualizer({
    count: Math.ceil(p.items.length / columns),
    getScrollElement: () => scrollEl,
    estimateSize: () => p.estimateRow,
    overscan: 5,
    scrollMargin: margin,
  });
  return (
    <div
      ref={ref}
      className={`vr-grid ${p.className ?? ''}`}
      style={{ height: virtual.getTotalSize() }}
      data-testid={p.testId}
    >
      {virtual.getVirtualItems().map((row) => (
        <div
          key={row.key}
          data-index={row.index}
          ref={virtual.measureElement}
          className={`vr-grid-row ${p.rowClassName ?? ''}`}
          style={{
            transform: `translateY(${row.start - virtual.options.scrollMargin}px)`,
            gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
          }}
        >
          {p.items.slice(row.index * columns, row.index * columns + columns).map((item) => (
            <Fragment key={p.itemKey(item)}>{p.renderItem(item)}</Fragment>
          ))}
        </div>
      ))}
    </div>
  );
}

interface BodyProps<T> {
  items: T[];
  itemKey: (item: T) => string;
  estimateRow: number;
  colSpan: number;
  renderRow: (item: T) => ReactNode;
  scrollEl?: HTMLElement | null;
}

// A table body of which only the rows near the visible part are in the page; two spacer rows
// keep the table as tall as all of its rows.
export function VirtualTableBody<T>(p: BodyProps<T>) {
  const ref = useRef<HTMLTableSectionElement>(null);
  const { margin, scrollEl } = useListBox(ref, p.scrollEl);
  const virtual = useVirtualizer({
    count: p.items.length,
    getScrollElement: () => scrollEl,
    estimateSize: () => p.estimateRow,
    overscan: 10,
    scrollMargin: margin,
  });
  const rows = virtual.getVirtualItems();
  const top = rows.length > 0 ? rows[0].start - virtual.options.scrollMargin : 0;
  const bottom =
    rows.length > 0 ? virtual.getTotalSize() - (rows[rows.length - 1].end - virtual.options.scrollMargin) : 0;
  return (
    <tbody ref={ref}>
      {top > 0 && (
        <tr className="vr-spacer" aria-hidden style={{ height: top }}>
          <td colSpan={p.colSpan} />
        </tr>
      )}
      {rows.map((row) => (
        <VirtualRow key={p.itemKey(p.items[row.index])} index={row.index} measure={virtual.measureElement}>
          {p.renderRow(p.items[row.index])}
        </VirtualRow>
      ))}
      {bottom > 0 && (
        <tr className="vr-spacer" aria-hidden style={{ height: bottom }}>
          <td colSpan={p.colSpan} />
        </tr>
      )}
    </tbody>
  );
}

function VirtualRow({
  index,
  measure,
  children,
}: {
  index: number;
  measure: (el: Element | null) => void;
  children: ReactNode;
}) {
  return (
    <tr data-index={index} ref={measure}>
      {children}
    </tr>
  );
}
