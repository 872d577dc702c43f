import type { MouseEvent } from 'react';
import Markdown from 'react-markdown';
import rehypeSanitize from 'rehype-sanitize';
import remarkGfm from 'remark-gfm';
import { openExternal } from './skillsService';

// Links inside the page (footnotes) scroll; every other link goes to the system browser,
// never into this window.
function follow(e: MouseEvent<HTMLAnchorElement>, href: string | undefined) {
  e.preventDefault();
  if (!href) return;
  if (href.startsWith('#')) {
    document.getElementById(decodeURIComponent(href.slice(1)))?.scrollIntoView({ block: 'center' });
    return;
  }
  void openExternal(href);
}

export function SkillReadme({ text }: { text: string }) {
  return (
    <div className="sk-readme" data-testid="skill-readme">
      <Markdown
        remarkPlugins={[remarkGfm]}
        rehypePlugins={[rehypeSanitize]}
        skipHtml
        components={{
          a: ({ href, children }) => (
            <a href={href} onClick={(e) => follow(e, href)}>
              {children}
            </a>
          ),
        }}
      >
        {text}
      </Markdown>
    </div>
  );
}
